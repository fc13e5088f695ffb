// The internal-error raiser of the engine.  It forwards to the installed
// user-interface services (runtime/UIServices.h); their log form is the base.
#pragma once

// Notice appended to every internal error text.
extern const char* const internal_error_notice;

// Formats "Error: %s\n%s" (text, notice) to the thread's log, stores the text, the
// ten-name traceback and category 1 as the thread's pending error, reports it with
// the catcher "Exec_Error" and throws a copy of it.
[[noreturn]] void Exec_Error(const char* text);

// Run stops of the domain that are meant for the user (script errors go
// through script_error, expr/ScriptError.h).
#pragma once

// "Error: \n%s\nRun Halted." to the thread's log, then a stop of category 1
// (stop_exec) with that message.
[[noreturn]] void domain_fatal_error(const char* text);

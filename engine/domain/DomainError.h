// Raisers of the domain's script errors and run stops.
#pragma once

class TextLoc;

// A script error at a source position: logs the position and the text and
// throws an RTException of category 100 (stop_parse) carrying a copy of the
// position.  A null position gives the form without one.
[[noreturn]] void domain_parse_error(const TextLoc* at, const char* text);
// A run stop meant for the user: "Error: \n%s\nRun Halted." to the thread's
// log, then category 1 (stop_exec).
[[noreturn]] void domain_fatal_error(const char* text);

// The script-error raiser the expression engine and the script language use
// until the user-interface service's raiser takes over: a stop of category 100
// (stop_parse) carrying the message and the source position.
#pragma once

class TextLoc;
class Tree;

// Logs the message and the position to the thread's log and throws category 100; the
// exception's position is a copy held by the thread (the node may be freed meanwhile).
[[noreturn]] void script_error(const TextLoc* position, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
// The same at a node's source position (none for a null node).
[[noreturn]] void script_error_at(const Tree* node, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

// The script-error raisers of the expression engine and the script language:
// printf-style forms of Parse_Error (category 100, stop_parse) at a source
// position or a tree node's position.
#pragma once

class RTException;
class TextLoc;
class Tree;

// Raises through the installed user-interface services; the exception carries its
// own copy of the position (the node may be freed meanwhile).
[[noreturn]] void script_error(const TextLoc* position, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
// The same at a node's source position (none for a null node).
[[noreturn]] void script_error_at(const Tree* node, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
// In the handler of x, a failure met evaluating node's expression: a script
// error at node with x's message, unless x is a script error with a place
// already or node has no place in the script (then x is thrown on).
[[noreturn]] void script_error_from(const Tree* node, const RTException& x);

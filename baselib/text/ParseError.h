// The positioned form of the parse-error raiser: takes a script position apart
// and hands it to the installed user-interface services (category 100).
#pragma once

class TextLoc;

[[noreturn]] void Parse_Error(const TextLoc& at, const char* text, const char* message = nullptr,
                              const char* data = nullptr);

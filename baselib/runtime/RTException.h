// The one exception type of the system and the internal-error raisers.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Exception categories.  101..108 and 255 are expected stops, not errors.
enum RTCategory : int {
    no_more = 0,
    stop_exec = 1,
    sys_err = 2,
    stop_parse = 100,
    stop_close = 101,
    stop_stages = 102,
    stop_grids = 103,
    stop_resits = 104,
    stop_modes = 105,
    stop_step = 106,
    stop_solver = 107,
    stop_now = 108,
    stop_quit = 255,
};

// Name of a category code; "no_more" for a code the table does not hold.
const char* category_name(int category);

// The source position of a script error, as the exception's own copy: it outlives
// the reader's files and the caller's position record.
struct ErrorPosition {
    std::string file; // empty when the script named none
    int start_line = 0;
    int start_column = 0;
    int end_line = 0;
    int end_column = 0;
};

class RTException {
public:
    int category = 0;
    int syserr = 0;
    char* message = nullptr;           // owned (new[]), or null
    char* traceback = nullptr;         // owned (new[]), or null
    ErrorPosition* position = nullptr; // owned; script errors only

    // A cleared record (logs nothing); used for pending-error slots.
    RTException() noexcept = default;
    explicit RTException(int category);
    RTException(const char* message, int category);
    RTException(const char* message, const char* traceback, int category);
    RTException(const RTException& other);
    RTException(RTException&& other) noexcept;
    RTException& operator=(const RTException& other);
    RTException& operator=(RTException&& other) noexcept;
    ~RTException();

    // Catch report: one line to the global log and to f, then message and traceback to f.
    void report(FILE* f, const char* catcher) const;
    // Frees the texts and zeroes every field.
    void clear() noexcept;
};

// "TRAP: %s\n" to the global log (flushed) and the thread's log; throws category 1.
[[noreturn]] void raise_trap(const char* text);
// "UNCLE: %s\n" through log_printf and to the thread's log; throws category 1.
[[noreturn]] void raise_uncle(const char* text);
// "Length Error %d:%d in %s" through raise_trap.
[[noreturn]] void raise_length_error(long long a, long long b, const char* label);
// Formats a message (bounded to 1024 characters) and throws it with the category.
[[noreturn]] void raise_fmt(int category, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

// Heap copy (new[]) of a text; null gives an empty text.  Release with free_string.
char* dup_string(const char* text);
void free_string(char* text) noexcept;

// The C run time's text for an error number, into buf (always terminated).
const char* sys_error_text(int err, char* buf, size_t n);

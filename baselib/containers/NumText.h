// Locale-independent shortest round-trip text of a double.
#pragma once

#include <charconv>
#include <cstddef>

// Writes x into buf (always terminated); returns buf.
inline char* num_text(char* buf, size_t size, double x) {
    if (size == 0) return buf;
    auto r = std::to_chars(buf, buf + size - 1, x);
    *(r.ec == std::errc() ? r.ptr : buf) = '\0';
    return buf;
}

struct NumBuf {
    char s[32];
    explicit NumBuf(double x) { num_text(s, sizeof s, x); }
    const char* c_str() const { return s; }
};

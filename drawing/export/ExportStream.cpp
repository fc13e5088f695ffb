/*
 * Turns numbers into text for export files and passes all output to an AtomicFile. The integer and
 * general forms are written directly into reserved buffer space, then advanced by the length used;
 * the others are built in a local array first.
 */
#include "export/ExportStream.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

ExportStream::~ExportStream() {
    file.abandon();
}

bool ExportStream::open(const char* path, bool append) {
    return file.open(path, append);
}

bool ExportStream::close() {
    return file.commit();
}

void ExportStream::put_int(long long v) {
    // The longest 64-bit value takes 20 characters with its sign, so 24 suffice.
    char* at = file.reserve(24);
    file.advance(size_t(std::to_chars(at, at + 24, v).ptr - at));
}

void ExportStream::put_hex6(uint32_t v) {
    static const char digits[] = "0123456789abcdef";
    char h[6];
    for (int i = 5; i >= 0; --i, v >>= 4)
        h[i] = digits[v & 15];
    put(h, 6);
}

void ExportStream::put_g(double v) {
    // The general form with a precision is printf's %.*g in the C locale.
    char* at = file.reserve(32);
    file.advance(size_t(std::to_chars(at, at + 32, v, std::chars_format::general, 6).ptr - at));
}

void ExportStream::put_fixed2(double v) {
    char t[64];
    const int n = std::snprintf(t, sizeof t, "%4.2f", v);
    // snprintf returns the full length even when it cut the text, hence the cap.
    put(t, size_t(std::min(n, int(sizeof t) - 1)));
}

void ExportStream::put_zeros(size_t n) {
    static const char zeros[64] = {};
    while (n > 0) {
        const size_t k = std::min(n, sizeof zeros);
        put(zeros, k);
        n -= k;
    }
}

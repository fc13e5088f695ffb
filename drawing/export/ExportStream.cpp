#include "export/ExportStream.h"

#include <charconv>
#include <algorithm>
#include <cstdio>

ExportStream::ExportStream() : buffer(new char[capacity]) {}

ExportStream::~ExportStream() {
    close();
}

bool ExportStream::open(const char* path, bool append) {
    close();
    failed = false;
    written = 0;
    used = 0;
    file = std::fopen(path, append ? "ab" : "wb");
    return file != nullptr;
}

bool ExportStream::close() {
    if (!file) return !failed;
    flush();
    if (std::fclose(file) != 0) failed = true;
    file = nullptr;
    return !failed;
}

void ExportStream::flush() {
    if (used == 0) return;
    if (file && std::fwrite(buffer.get(), 1, used, file) != used) failed = true;
    written += used;
    used = 0;
}

void ExportStream::put_long(const char* s, size_t n) {
    while (n > 0) {
        if (used == capacity) flush();
        const size_t k = std::min(n, capacity - used);
        std::memcpy(buffer.get() + used, s, k);
        used += k;
        s += k;
        n -= k;
    }
}

void ExportStream::put_int(long long v) {
    if (capacity - used < 24) flush();
    char* at = buffer.get() + used;
    used += size_t(std::to_chars(at, at + 24, v).ptr - at);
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
    if (capacity - used < 32) flush();
    char* at = buffer.get() + used;
    used += size_t(std::to_chars(at, at + 32, v, std::chars_format::general, 6).ptr - at);
}

void ExportStream::put_fixed2(double v) {
    char t[64];
    const int n = std::snprintf(t, sizeof t, "%4.2f", v);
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

void ExportStream::rewrite(uint64_t offset, const void* bytes, size_t n) {
    if (!file) return;
    flush();
    if (std::fseek(file, long(offset), SEEK_SET) != 0 || std::fwrite(bytes, 1, n, file) != n ||
        std::fseek(file, 0, SEEK_END) != 0)
        failed = true;
}

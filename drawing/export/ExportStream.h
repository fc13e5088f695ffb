// The output file of an export: text pieces, decimal and hexadecimal integers
// and little-endian binary words, gathered in a large buffer and written in
// blocks.  A failed write is remembered and reported by close().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

class ExportStream {
public:
    ExportStream();
    ~ExportStream();
    ExportStream(const ExportStream&) = delete;
    ExportStream& operator=(const ExportStream&) = delete;

    // Creates (truncates) the file for binary writing, or with append opens it
    // to write at its end; false when it cannot.
    bool open(const char* path, bool append = false);
    bool is_open() const { return file != nullptr; }
    // Writes what is buffered and closes; false when any write failed.
    bool close();

    void put(const char* s) { put(s, std::strlen(s)); }
    void put(const char* s, size_t n) {
        if (n > capacity - used) {
            put_long(s, n);
            return;
        }
        std::memcpy(buffer.get() + used, s, n);
        used += n;
    }
    void put(char c) {
        if (used == capacity) flush();
        buffer[used++] = c;
    }
    // Decimal, as %d.
    void put_int(long long v);
    // Six lowercase hexadecimal digits of the low 24 bits, as %06x.
    void put_hex6(uint32_t v);
    // A value in six significant digits, the same text as %g.
    void put_g(double v);
    // A value with two decimals, as %4.2f.
    void put_fixed2(double v);
    // Little-endian binary words.
    void put_u8(uint8_t v) { put(char(v)); }
    void put_u16(uint16_t v) {
        const char b[2] = {char(v & 0xFF), char(v >> 8)};
        put(b, 2);
    }
    void put_u32(uint32_t v) {
        const char b[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF),
                           char(v >> 24)};
        put(b, 4);
    }
    void put_i32(int32_t v) { put_u32(uint32_t(v)); }
    void put_zeros(size_t n);

    // Bytes written since the opening, buffered ones included.
    uint64_t position() const { return written + used; }
    // Replaces n bytes at an earlier offset (a header written ahead of its
    // counts); the buffer is written first.
    void rewrite(uint64_t offset, const void* bytes, size_t n);

private:
    static constexpr size_t capacity = 1 << 16;
    FILE* file = nullptr;
    std::unique_ptr<char[]> buffer;
    size_t used = 0;
    uint64_t written = 0;
    bool failed = false;

    void flush();
    void put_long(const char* s, size_t n);
};

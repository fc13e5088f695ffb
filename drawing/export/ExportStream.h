// The output file of an export: text pieces, decimal and hexadecimal integers
// and little-endian binary words, written under a temporary name and renamed
// into place by close() (AtomicFile), so that a failed export leaves no part
// file under the final name.  A failed write is remembered and reported by
// close(), with the file and the reason in error().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "text/AtomicFile.h"

class ExportStream {
public:
    ExportStream() = default;
    ~ExportStream(); // a stream not closed is dropped: the old file stays
    ExportStream(const ExportStream&) = delete;
    ExportStream& operator=(const ExportStream&) = delete;

    // Creates the file for binary writing, or with append continues its present
    // content; false (with error()) when it cannot.
    bool open(const char* path, bool append = false);
    bool is_open() const { return file.is_open(); }
    // Writes what is buffered and renames the file into place; false (with
    // error()) when any write, the close or the rename failed.
    bool close();
    // Drops what was written: the old file stays.
    void abandon() { file.abandon(); }
    const std::string& error() const { return file.error(); }

    void put(const char* s) { put(s, std::strlen(s)); }
    void put(const char* s, size_t n) { file.put(s, n); }
    void put(char c) { file.put_char(c); }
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
    uint64_t position() const { return file.position(); }
    // Replaces n bytes at an earlier offset (a header written ahead of its
    // counts); the buffer is written first.
    void rewrite(uint64_t offset, const void* bytes, size_t n) { file.rewrite(offset, bytes, n); }

private:
    AtomicFile file;
};

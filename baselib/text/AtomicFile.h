// A file written under a temporary name beside its final one and renamed into
// place when complete, so that a failed or interrupted write never leaves a
// truncated file under the final name.  Output is buffered in memory and
// written in large blocks; every failure names the final file.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile(); // an uncommitted file is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false with error() set when it cannot.
    bool open(const std::string& path);
    // Flushes, closes and renames onto the final name; false with error() set
    // when any write, the close or the rename failed (the temporary is removed).
    bool commit();
    // Drops the temporary file.
    void abandon();
    bool is_open() const { return file_ != nullptr; }
    bool failed() const { return failed_; }
    const std::string& path() const { return path_; }
    const std::string& temporary() const { return temp_; }
    const std::string& error() const { return error_; }

    // Buffered output.
    void put(const char* s, size_t n) {
        if (used_ + n > sizeof buf_) flush_buffer();
        if (n > sizeof buf_) {
            write_block(s, n);
            return;
        }
        std::memcpy(buf_ + used_, s, n);
        used_ += n;
    }
    void put(const char* s) { put(s, std::strlen(s)); }
    void put_char(char c) {
        if (used_ == sizeof buf_) flush_buffer();
        buf_[used_++] = c;
    }
    // Room for at least n bytes at the returned position; advance() commits them.
    char* reserve(size_t n) {
        if (used_ + n > sizeof buf_) flush_buffer();
        return buf_ + used_;
    }
    void advance(size_t n) { used_ += n; }

private:
    void flush_buffer();
    void write_block(const char* s, size_t n);
    void fail(const char* what, int err);

    FILE* file_ = nullptr;
    std::string path_, temp_, error_;
    bool failed_ = false;
    size_t used_ = 0;
    char buf_[1 << 18];
};

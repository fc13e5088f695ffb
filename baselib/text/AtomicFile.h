// A file written under a temporary name beside its final one and renamed into
// place when complete, so that a failed or interrupted write never leaves a
// truncated file under the final name.  Output is buffered in memory and
// written in large blocks; every failure names the final file and the reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile(); // an uncommitted file is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false with error() set when it cannot, or when
    // the final file exists and may not be written.  With append the final
    // file's present content is copied first, so the output continues it.  A
    // link is followed (its target is replaced); a device or a pipe is written
    // in place.
    bool open(const std::string& path, bool append = false);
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

    // The temporary as a stream for formatted output (what is buffered is
    // written first); commit() finds its write errors.  Null when not open.
    FILE* stream();
    // Bytes written since the opening (after the copied content of an append),
    // buffered ones included; not counting what went through stream().
    uint64_t position() const { return written_ + used_; }
    // Replaces n bytes at an earlier offset (a header written ahead of its
    // counts); what is buffered is written first.
    void rewrite(uint64_t offset, const void* bytes, size_t n);

    // Buffered output.
    void put(const char* s, size_t n) {
        if (used_ + n > capacity) flush_buffer();
        if (n > capacity) {
            write_block(s, n);
            return;
        }
        std::memcpy(buf_.get() + used_, s, n);
        used_ += n;
    }
    void put(const char* s) { put(s, std::strlen(s)); }
    void put_char(char c) {
        if (used_ == capacity) flush_buffer();
        buf_[used_++] = c;
    }
    // Room for at least n bytes (n at most the capacity) at the returned
    // position; advance() commits them.
    char* reserve(size_t n) {
        if (used_ + n > capacity) flush_buffer();
        return buf_.get() + used_;
    }
    void advance(size_t n) { used_ += n; }

    static constexpr size_t capacity = size_t(1) << 18;

private:
    void flush_buffer();
    void write_block(const char* s, size_t n);
    void fail(const char* what, int err);

    FILE* file_ = nullptr;
    std::string path_, target_, temp_, error_; // target_: path_ with its link followed
    bool failed_ = false;
    size_t used_ = 0;
    uint64_t written_ = 0, base_ = 0;
    std::unique_ptr<char[]> buf_;
};

// Buffered binary file on a raw descriptor.
#pragma once

#include <cstdint>

#include "containers/BString.h"

class BFile {
public:
    enum : uint32_t { closed = 0, reading = 1, writing = 2, at_eof = 3, write_ended = 4 };

    BFile();
    ~BFile();
    BFile(const BFile&) = delete;
    BFile& operator=(const BFile&) = delete;

    // Opens a regular file for reading; false (with the reason in error_text) when
    // it cannot, also for a folder, a device or a pipe.
    bool open(int buffer_size, const char* path);
    // Creates the file for writing (with the permissions the user's umask leaves).
    bool create(int buffer_size, const char* path);
    // Creates the file under a temporary name beside it: an existing file of that
    // name stays until commit renames the new one into its place; a file closed
    // without a commit is removed.
    bool create_pending(int buffer_size, const char* path);
    void commit();
    bool pending() const { return !final_name.empty(); }
    void close_read();
    void close();
    // Closes without writing what is buffered (a pending file is removed); with
    // keep the file is first cut back to its first keep bytes.
    void abandon(int64_t keep = -1) noexcept;
    bool at_end() const { return state == at_eof; }
    void set_swap(int flag) { swap = flag != 0; }
    void set_escape(uint8_t byte) { escape = byte; }

    int read_bytes(void* destination, int n);
    int read_byte();
    uint16_t read_short();
    int32_t read_int();
    double read_double();
    void read_string(BString& s);
    // One line without its end; false when it was longer than a text holds (the
    // text keeps its first BString::max_chars characters).
    bool read_line(BString& s);
    int64_t position() const;
    int32_t size() const;

    int write(const void* source, int n);
    void write_byte(int byte);
    void flush();
    void write_short(uint16_t v);
    void write_int(int32_t v);
    void write_float(float v);
    void write_double(double v);
    void write_string(const BString& s);
    void write_cstring(const char* text);

    int64_t seek(int64_t offset);

    uint32_t state = closed;
    uint8_t escape = 0;
    bool swap = false;
    int fd = -1;
    unsigned char* buffer = nullptr;
    int buffer_size = 0;
    int valid = 0;
    int index = 0;
    int64_t offset = 0;
    int64_t size_at_open = 0;
    BString name;
    BString error_text;
    BString final_name; // of a pending file: the name commit gives it
    // The system's error number of a failed write, close or commit of a file
    // created for writing (0 while none failed); kept until the next create.
    int write_errno = 0;

private:
    [[noreturn]] void illegal_state() const;
    [[noreturn]] void sys_failure(const char* operation) const;
    [[noreturn]] void write_failure(const char* operation);
    void begin(int buffer_size, const char* path);
    bool refill();
    void write_out(const char* operation);
    void release() noexcept;
    void drop_pending() noexcept;
    void read_value(void* v, int n);
    void write_value(const void* v, int n);
};

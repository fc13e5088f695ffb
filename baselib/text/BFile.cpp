/*
 * Reads or writes a binary file through one descriptor and one buffer, with state deciding which
 * calls are legal. open() leads to reading and then at_eof; create() leads to writing, and to
 * write_ended once the system takes no more bytes. While reading, offset is the file position just
 * after the buffered block and index the next byte to hand out; while writing, offset counts the
 * bytes already passed on and index those still waiting. Numbers go through read_value() and
 * write_value(), which reverse their bytes when swap is set. A file from create_pending() must be
 * committed before close(), which otherwise deletes it.
 */
#include "text/BFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/TraceStack.h"

namespace {

// Zeroed buffer of size bytes for the open descriptor f; closes f and raises
// when there is no memory.
unsigned char* new_buffer(int size, int f) {
    // The nothrow form returns null instead of throwing, which leaves the chance to close f before
    // the error is raised.
    unsigned char* b = new (std::nothrow) unsigned char[size]();
    if (!b) {
        ::close(f);
        raise_uncle("Memory allocation failed");
    }
    return b;
}

} // namespace

BFile::BFile() {}

BFile::~BFile() {
    if (state == writing) {
        try {
            write_out("Close");
        } catch (...) {
            // The failure was logged when the exception was constructed.
        }
    }
    release();
    drop_pending();
}

// A pending file that was never committed: the new file goes, the old one stays.
void BFile::drop_pending() noexcept {
    // final_name is set only between create_pending() and commit(). During that time name holds
    // the temporary's path, so the unlink hits the temporary and not the final file.
    if (final_name.empty()) return;
    ::unlink(name.c_str());
    final_name.set(nullptr);
}

void BFile::illegal_state() const {
    char text[64];
    std::snprintf(text, sizeof text, "Illegal file state (%d)", (int)state);
    raise_uncle(text);
}

// Raises "%s: %s" with the operation and the name; the system's text follows.
void BFile::sys_failure(const char* operation) const {
    // Formatting may change errno, so it is saved and put back for the exception to report.
    int err = errno;
    char text[1100];
    std::snprintf(text, sizeof text, "%s: %s", operation, name.c_str());
    errno = err;
    throw RTException(text, sys_err);
}

// A failed write: its error number is kept in write_errno, then raised.
void BFile::write_failure(const char* operation) {
    // The first error is the one kept, until the next create() clears it; EIO stands in when the
    // system gave no number.
    if (write_errno == 0) write_errno = errno ? errno : EIO;
    sys_failure(operation);
}

// May be called again without effect, since fd and buffer are reset to values the next call skips.
// The result of the system's close is ignored here, so close() does that step itself when it has
// to report a failure.
void BFile::release() noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
    delete[] buffer;
    buffer = nullptr;
    state = closed;
    valid = index = 0;
}

void BFile::begin(int size, const char* path) {
    // An object can be used again only after it was closed; otherwise the old descriptor and
    // buffer would be lost.
    if (state != closed) illegal_state();
    if (buffer) raise_uncle("Duplicate buffer allocation");
    if (size < 1) raise_length_error(size, 1, "BFile buffer");
    name.set(path);
}

bool BFile::open(int size, const char* path) {
    TRACE_FN("BFile::open");
    begin(size, path);
    struct stat st;
    int f = -1;
    // A folder, device or pipe would be read for ever or block the open: only a
    // regular file is read (checked again on the open descriptor).
    bool regular = ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
    // The path may come to mean something else between the two calls; O_NONBLOCK keeps a pipe
    // found there from blocking the open.
    if (regular) f = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f >= 0 && (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(f);
        f = -1;
        regular = false;
    }
    if (f < 0) {
        char b[256];
        error_text.set(regular || errno == ENOENT ? sys_error_text(errno, b, sizeof b)
                                                  : "not a regular file");
        return false;
    }
    ::fcntl(f, F_SETFL, ::fcntl(f, F_GETFL) & ~O_NONBLOCK);
    // fd and state are set only after this succeeds: new_buffer() closes f when it fails, and the
    // object must not close it a second time.
    buffer = new_buffer(size, f);
    fd = f;
    buffer_size = size;
    size_at_open = st.st_size;
    state = reading;
    swap = false;
    offset = valid = index = 0;
    ssize_t got;
    do
        got = ::read(fd, buffer, (size_t)buffer_size);
    while (got < 0 && errno == EINTR);
    if (got < 0) sys_failure("Open");
    // The first block is already loaded, yet position() is 0, as offset and valid cancel out. An
    // empty file stays in the reading state until the first read finds no byte.
    offset = valid = (int)got;
    return true;
}

bool BFile::create(int size, const char* path) {
    TRACE_FN("BFile::create");
    begin(size, path);
    write_errno = 0;
    int f = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (f < 0) sys_failure("Create");
    buffer = new_buffer(size, f);
    fd = f;
    buffer_size = size;
    swap = false;
    valid = buffer_size;
    index = 0;
    offset = 0;
    state = writing;
    return true;
}

bool BFile::create_pending(int size, const char* path) {
    TRACE_FN("BFile::create_pending");
    drop_pending();
    std::string temporary = std::string(path) + ".new";
    if (!create(size, temporary.c_str())) return false;
    // Set only after create() has returned, so a temporary that could not be created is not taken
    // for a pending file.
    final_name.set(path);
    return true;
}

void BFile::commit() {
    TRACE_FN("BFile::commit");
    // Does nothing for a file from plain create(). The rename leaves the descriptor open and
    // writes no buffered bytes; flush() or close() does that.
    if (final_name.empty()) return;
    if (std::rename(name.c_str(), final_name.c_str()) != 0) write_failure("Rename");
    // From here on, messages name the final file.
    name.copy(final_name);
    final_name.set(nullptr);
}

void BFile::abandon(int64_t keep) noexcept {
    struct stat st;
    // A negative keep turns the cutting off, and a file is never lengthened: with keep 100, 250
    // bytes on disk become 100, while 80 stay 80. Bytes still buffered are dropped.
    if (keep >= 0 && fd >= 0 && (state == writing || state == write_ended) &&
        ::fstat(fd, &st) == 0 && st.st_size > keep && ::ftruncate(fd, off_t(keep)) != 0)
        log_printf("BFile::abandon: %s not cut back\n", name.c_str());
    drop_pending();
    release();
}

void BFile::close_read() {
    if (state == closed) return;
    if (state != reading && state != at_eof) illegal_state();
    release();
}

void BFile::close() {
    TRACE_FN("BFile::close");
    // A pending file closed before its commit is removed: the old file stays.
    struct Drop {
        BFile& f;
        // Runs on every way out, raised errors included; after a commit final_name is empty and
        // nothing is removed.
        ~Drop() { f.drop_pending(); }
    } drop{*this};
    if (state == closed) return;
    if (state != writing && state != write_ended) illegal_state();
    if (state == writing) {
        try {
            write_out("Close");
        } catch (...) {
            // Leaves the object closed, so that the destructor does not try the same write again.
            release();
            throw;
        }
    }
    if (state == write_ended) {
        // The system took no more bytes: release the file and report the loss.
        release();
        // A write that took no bytes sets no error number, so one is supplied, after release()
        // because that may change errno.
        errno = ENOSPC;
        write_failure("Close");
    }
    bool failed = ::close(fd) != 0;
    int err = errno;
    // Cleared so that release() does not close the same descriptor number again, which by then may
    // belong to another file.
    fd = -1;
    release();
    if (failed) {
        errno = err;
        write_failure("Close");
    }
}

// Refills the read buffer; false (and end of input) when no byte came.
bool BFile::refill() {
    // Overwrites the whole buffer, so callers come here only when index has reached valid.
    ssize_t got;
    do
        got = ::read(fd, buffer, (size_t)buffer_size);
    while (got < 0 && errno == EINTR);
    if (got < 0) sys_failure("Read");
    index = 0;
    if (got == 0) {
        valid = 0;
        state = at_eof;
        return false;
    }
    valid = (int)got;
    offset += got;
    return true;
}

// Returns the number of bytes delivered. With 3 bytes left and n = 8 it returns 3 and leaves the
// other 5 places as they were; the next call fills its destination with zeros and returns 0.
int BFile::read_bytes(void* destination, int n) {
    if (state == at_eof) {
        std::memset(destination, 0, (size_t)n);
        return 0;
    }
    if (state != reading) illegal_state();
    unsigned char* d = static_cast<unsigned char*>(destination);
    int done = 0;
    while (done < n) {
        if (index >= valid && !refill()) break;
        int k = std::min(n - done, valid - index);
        std::memcpy(d + done, buffer + index, (size_t)k);
        index += k;
        done += k;
    }
    return done;
}

// The call that discovers the end returns 0, like a real zero byte, and later calls return 26. A
// caller must look at state to tell the end from data.
int BFile::read_byte() {
    if (state == at_eof) return 26;
    if (state != reading) illegal_state();
    if (index >= valid && !refill()) return 0;
    return buffer[index++];
}

// Reads n bytes of a typed value (zero where the file ended), swapped when asked.
void BFile::read_value(void* v, int n) {
    // n is at most 8. The zeros matter when the file ends inside the value, since read_bytes()
    // does not fill the rest.
    unsigned char b[8] = {};
    read_bytes(b, n);
    // On a little-endian machine the bytes 01 02 give 0x0201 as a short, and 0x0102 when swapped.
    if (swap) std::reverse(b, b + n);
    std::memcpy(v, b, (size_t)n);
}

uint16_t BFile::read_short() {
    uint16_t v;
    read_value(&v, 2);
    return v;
}

int32_t BFile::read_int() {
    int32_t v;
    read_value(&v, 4);
    return v;
}

double BFile::read_double() {
    double v;
    read_value(&v, 8);
    return v;
}

void BFile::read_string(BString& s) {
    int n = read_short();
    // A string longer than a BString holds keeps its first characters; the rest is skipped.
    int keep = std::min(n, BString::max_chars);
    s.resize(0, keep);
    int got = keep ? read_bytes(s.text, keep) : 0;
    // Checking state stops the skipping at the end of the file, however large the stored length
    // is.
    for (int rest = n - keep; rest > 0 && state == reading; --rest)
        read_byte();
    // The length becomes the number of bytes that arrived, which is below keep when the file ended
    // early.
    s.resize(got, keep);
}

// A line ends at a zero byte, LF, CR, CR LF, byte 26 or the end of the file. False means the line
// exceeded BString::max_chars: its start is kept and the rest is still consumed, so the next call
// begins at the next line.
bool BFile::read_line(BString& s) {
    if (state == at_eof) {
        s.set("");
        return true;
    }
    s.resize(0, s.text ? 0 : 16);
    bool fits = true;
    // The room doubles, so that a long line is not copied once per few characters.
    auto put = [&s, &fits](int c) {
        // A limit of 16 grows to 48 and then to 112, up to the maximum.
        if (s.length >= s.limit && s.limit < BString::max_chars)
            s.resize(s.length, std::min<int>(BString::max_chars, 2 * s.limit + 16));
        if (s.length >= BString::max_chars) {
            fits = false;
            return;
        }
        s.append_char((char)c);
    };
    for (;;) {
        int c = read_byte();
        if (state == at_eof) return fits; // the end of the file ends the line
        // The 8 bytes after an escape are taken as they are, so a line feed or a 26 among them
        // does not end the line. An escape of 0 turns this off.
        if (escape && c == escape) {
            put(c);
            for (int i = 0; i < 8; ++i) {
                c = read_byte();
                if (state == at_eof) return fits;
                put(c);
            }
            continue;
        }
        if (c == 0 || c == '\n') return fits;
        if (c == '\r') {
            if (state == reading) {
                // The CR may be the last byte of the block, so the next block is loaded to see
                // whether an LF belongs to it.
                if (index < valid || refill()) {
                    if (buffer[index] == '\n') ++index;
                } else {
                    state = at_eof; // the file ended after the CR
                }
            }
            return fits;
        }
        if (c == 26) {
            // Input ends here even when more bytes follow in the file.
            state = at_eof;
            return fits;
        }
        put(c);
    }
}

int64_t BFile::position() const {
    // With a 4-byte buffer and five bytes read, offset is 8, valid 4 and index 1, which gives 5.
    if (state == reading || state == at_eof) return offset - valid + index;
    if (state == writing) return offset + index;
    illegal_state();
}

int32_t BFile::size() const {
    if (state != reading) illegal_state();
    struct stat st;
    if (::fstat(fd, &st) != 0) sys_failure("Read");
    return (int32_t)st.st_size;
}

// Writes the buffered bytes; a write the system answers with no byte ends writing.
void BFile::write_out(const char* operation) {
    int done = 0;
    while (done < index) {
        ssize_t put = ::write(fd, buffer + done, (size_t)(index - done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) write_failure(operation);
        if (put == 0) {
            state = write_ended;
            break;
        }
        done += (int)put;
        offset += put;
    }
    // Bytes the system did not take move to the front: with 10 buffered and 6 written, 4 remain
    // and index becomes 4.
    if (done < index) std::memmove(buffer, buffer + done, (size_t)(index - done));
    index -= done;
}

int BFile::write(const void* source, int n) {
    if (state != writing) illegal_state();
    const unsigned char* s = static_cast<const unsigned char*>(source);
    int done = 0;
    while (done < n) {
        if (index >= buffer_size) {
            write_out("Write");
            // The result is then below n, and the next write raises because the state is no longer
            // writing.
            if (state != writing) break;
        }
        int k = std::min(n - done, buffer_size - index);
        std::memcpy(buffer + index, s + done, (size_t)k);
        index += k;
        done += k;
    }
    return done;
}

void BFile::write_byte(int byte) {
    if (state != writing) illegal_state();
    if (index >= buffer_size) {
        write_out("Write");
        if (state != writing) return;
    }
    buffer[index++] = (unsigned char)byte;
}

void BFile::flush() {
    if (state == closed) return;
    if (state != writing) illegal_state();
    write_out("Write");
}

void BFile::write_value(const void* v, int n) {
    unsigned char b[8];
    // Works on a copy, so the reversal leaves the caller's value alone; n is at most 8.
    std::memcpy(b, v, (size_t)n);
    if (swap) std::reverse(b, b + n);
    write(b, n);
}

void BFile::write_short(uint16_t v) {
    write_value(&v, 2);
}
void BFile::write_int(int32_t v) {
    write_value(&v, 4);
}
void BFile::write_float(float v) {
    write_value(&v, 4);
}
void BFile::write_double(double v) {
    write_value(&v, 8);
}

void BFile::write_string(const BString& s) {
    write_short(s.length);
    if (s.length) write(s.text, s.length);
}

void BFile::write_cstring(const char* text) {
    size_t n = std::strlen(text);
    // The length is stored in 16 bits, so 65536 would be written as 0 and the text after it
    // misread.
    if (n > 65535) raise_length_error((long long)n, 65535, "BFile::write_cstring");
    write_short((uint16_t)n);
    if (n) write(text, (int)n);
}

int64_t BFile::seek(int64_t to) {
    TRACE_FN("BFile::seek");
    if (state == writing) {
        // Buffered bytes belong at the old position and must be written before the descriptor
        // moves.
        write_out("Seek");
    } else if (state == at_eof) {
        // The end state is left only for a target before the bytes already read.
        if (to < offset) state = reading;
    } else if (state != reading) {
        illegal_state();
    }
    index = 0;
    // With no valid bytes the next read refills from the new place, and position() equals the
    // target at once.
    if (state != writing) valid = 0;
    offset = to;
    if (::lseek(fd, (off_t)to, SEEK_SET) < 0) sys_failure("Seek");
    return offset;
}

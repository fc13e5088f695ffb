/*
 * Gathers output in a 256 KB buffer and passes it through write_block() to a temporary, which
 * commit() renames over the target and abandon() deletes. open() begins with abandon(), so one
 * object can serve several files in turn. The first failure is kept: later blocks are still
 * counted but no longer reach the file, and commit() then removes the temporary and returns false.
 * A caller can therefore write without checking each call and look only at the result of commit().
 */
#include "text/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

// Shared by the whole process, so two objects writing the same path get different temporaries; the
// process id in the name separates processes.
std::atomic<unsigned> g_serial{0};

// The temporary's name beside the final file, cut so that it stays within the
// longest name a folder entry may have.
std::string temporary_name(const std::string& path) {
    const std::string suffix =
        ".tmp" + std::to_string(unsigned(getpid())) + "_" + std::to_string(g_serial.fetch_add(1));
    const size_t cut = path.find_last_of('/');
    const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    std::string leaf = cut == std::string::npos ? path : path.substr(cut + 1);
    // Only the leaf is cut, since the suffix makes the name unique: with NAME_MAX 255 and
    // ".tmp1234_0" (10 characters), 245 remain for the leaf.
    const size_t room = NAME_MAX - suffix.size();
    if (leaf.size() > room) leaf.resize(room);
    return folder + leaf + suffix;
}

} // namespace

AtomicFile::~AtomicFile() {
    abandon();
}

bool AtomicFile::open(const std::string& path, bool append) {
    abandon();
    path_ = path;
    error_.clear();
    failed_ = false;
    used_ = 0;
    written_ = base_ = 0;
    if (!buf_) buf_.reset(new char[capacity]);
    std::error_code ec;
    const size_t cut = path.find_last_of('/');
    // Checked here because the temporary's name is cut to fit, so an overlong final name would
    // otherwise show only at the rename.
    if (path.size() - (cut == std::string::npos ? 0 : cut + 1) > NAME_MAX) {
        fail("cannot be created", ENAMETOOLONG);
        return false;
    }
    // A link is followed: its target is replaced, the link stays.
    target_ = path;
    if (std::filesystem::is_symlink(path, ec)) {
        const std::filesystem::path to = std::filesystem::weakly_canonical(path, ec);
        if (!ec) target_ = to.string();
    }
    const auto status = std::filesystem::status(target_, ec);
    const bool exists = std::filesystem::exists(status);
    if (std::filesystem::is_directory(status)) {
        fail("cannot be created", EISDIR);
        return false;
    }
    // A file the user made read-only stays as it is.
    if (exists && access(target_.c_str(), W_OK) != 0) {
        fail("may not be written", errno);
        return false;
    }
    // A device or a pipe is written in place; it has no part file to hide.
    if (exists && !std::filesystem::is_regular_file(status)) {
        // temp_ stays empty on this path, which tells commit() and abandon() that there is nothing
        // to rename or remove.
        file_ = std::fopen(target_.c_str(), append ? "ab" : "wb");
        if (!file_) {
            fail("cannot be created", errno);
            return false;
        }
        return true;
    }
    // Beside the final file, so that the rename stays on one file system.
    temp_ = temporary_name(target_);
    if (append && exists) {
        std::filesystem::copy_file(target_, temp_,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            std::filesystem::remove(temp_, ec);
            temp_.clear();
            fail("cannot be copied to append to it", ec.value());
            return false;
        }
        // Read and write, so that a rewrite lands where it is sent.
        file_ = std::fopen(temp_.c_str(), "r+b");
        // Offsets given to rewrite() count from the end of the copied content: after 1000 copied
        // bytes, offset 0 is byte 1000 of the file.
        if (file_ && std::fseek(file_, 0, SEEK_END) == 0) base_ = uint64_t(std::ftell(file_));
    } else {
        file_ = std::fopen(temp_.c_str(), "wb");
    }
    if (!file_) {
        // Saved first, because the removal below may change errno.
        const int err = errno;
        std::filesystem::remove(temp_, ec);
        temp_.clear();
        fail("cannot be created", err);
        return false;
    }
    return true;
}

void AtomicFile::fail(const char* what, int err) {
    if (failed_) return;
    failed_ = true;
    error_ = "File " + path_ + " " + what;
    if (err) error_ += std::string(": ") + std::strerror(err);
}

void AtomicFile::write_block(const char* s, size_t n) {
    written_ += n;
    if (!file_ || failed_) return;
    if (std::fwrite(s, 1, n, file_) != n) fail("could not be written", errno);
}

void AtomicFile::flush_buffer() {
    const size_t n = used_;
    // Emptied before the write, so that put() finds room again even when the block fails.
    used_ = 0;
    if (n) write_block(buf_.get(), n);
}

FILE* AtomicFile::stream() {
    if (!file_) return nullptr;
    flush_buffer();
    return file_;
}

void AtomicFile::rewrite(uint64_t offset, const void* bytes, size_t n) {
    if (!file_ || failed_) return;
    // The bytes to replace may still be in the buffer, so they must reach the file first; the last
    // seek returns to the end, where the next block belongs.
    flush_buffer();
    if (failed_) return;
    if (std::fseek(file_, long(base_ + offset), SEEK_SET) != 0 ||
        std::fwrite(bytes, 1, n, file_) != n || std::fseek(file_, 0, SEEK_END) != 0)
        fail("could not be written", errno);
}

bool AtomicFile::commit() {
    if (!file_) {
        if (!failed_) fail("was not open", 0);
        abandon();
        return false;
    }
    flush_buffer();
    if (!failed_ && std::fflush(file_) != 0) fail("could not be written", errno);
    // A write through stream() that failed leaves the stream's error mark.
    if (!failed_ && std::ferror(file_)) fail("could not be written", errno);
    // Closed even after a failure, and checked, since the close can be the first to report a lost
    // write.
    const int closed = std::fclose(file_);
    const int err = errno;
    file_ = nullptr;
    if (!failed_ && closed != 0) fail("could not be written", err);
    std::error_code ec;
    if (!failed_ && !temp_.empty()) {
        std::filesystem::rename(temp_, target_, ec);
        if (ec) fail("could not be renamed into place", ec.value());
    }
    if (failed_) {
        if (!temp_.empty()) std::filesystem::remove(temp_, ec);
        temp_.clear();
        return false;
    }
    temp_.clear();
    return true;
}

void AtomicFile::abandon() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
        temp_.clear();
    }
    // Bytes still buffered are dropped, not written.
    used_ = 0;
}

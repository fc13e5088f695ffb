#include "text/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {
std::atomic<unsigned> g_serial{0};
}

AtomicFile::~AtomicFile() {
    abandon();
}

bool AtomicFile::open(const std::string& path) {
    abandon();
    path_ = path;
    error_.clear();
    failed_ = false;
    used_ = 0;
    // Beside the final file, so that the rename stays on one file system.
    temp_ = path + ".tmp" + std::to_string(unsigned(getpid())) + "_" +
            std::to_string(g_serial.fetch_add(1));
    file_ = std::fopen(temp_.c_str(), "wb");
    if (!file_) {
        fail("cannot be created", errno);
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
    if (!file_ || failed_) return;
    if (std::fwrite(s, 1, n, file_) != n) fail("could not be written", errno);
}

void AtomicFile::flush_buffer() {
    if (used_) write_block(buf_, used_);
    used_ = 0;
}

bool AtomicFile::commit() {
    if (!file_) {
        if (!failed_) fail("was not open", 0);
        return false;
    }
    flush_buffer();
    if (!failed_ && std::fflush(file_) != 0) fail("could not be written", errno);
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (!failed_ && closed != 0) fail("could not be written", errno);
    std::error_code ec;
    if (!failed_) {
        std::filesystem::rename(temp_, path_, ec);
        if (ec) fail("could not be renamed into place", ec.value());
    }
    if (failed_) {
        std::filesystem::remove(temp_, ec);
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
    used_ = 0;
}

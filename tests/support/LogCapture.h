// Test helper: routes the global log into a temporary file.
#pragma once

#include <cstdio>
#include <string>

#include "runtime/Log.h"

// The log is redirected for the object's lifetime and goes to stdout afterwards, whatever it was
// before; the text can be read repeatedly in between.
class LogCapture {
public:
    explicit LogCapture(bool flush = true) : file(tmpfile()) { set_log_file(file, flush); }
    ~LogCapture() {
        // Redirected before the close, so the log never holds a closed stream.
        set_log_file(stdout, false);
        fclose(file);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static std::string read_all(FILE* f) {
        fflush(f);
        // Kept so that logging resumes where it stopped after the rewind.
        long pos = ftell(f);
        rewind(f);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        fseek(f, pos, SEEK_SET);
        return s;
    }
    std::string text() const { return read_all(file); }

    FILE* file;
};

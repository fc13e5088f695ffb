// Test helper: the built console program run in a forked child, in a fresh
// folder of its own with a private per-user folder; its output and exit code.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TempDirTest.h"

namespace console_run {

// The built Morvane8n beside the test programs' folder.
inline std::string program() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    return (std::filesystem::path(self).parent_path().parent_path() / "console" / "Morvane8n")
        .string();
}

inline std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace console_run

struct ConsoleRun : TempDirTest {
    std::filesystem::path user;
    // When set, the largest file (bytes) the child may write: a write beyond it
    // fails as on a full disk.
    rlim_t file_size_limit = 0;
    void SetUp() override {
        TempDirTest::SetUp();
        std::filesystem::create_directories(dir / "docs");
        user = dir / "docs" / "Morvane8user";
    }
    // In the child: a private per-user folder and the test folder as current folder.
    void child_environment() {
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (dir / "docs").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
        if (chdir(dir.c_str()) != 0) _exit(99);
        if (file_size_limit) {
            signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {file_size_limit, file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(97);
        }
        alarm(400); // a child that hangs is ended, and the test fails (a transient
                    // sample under the sanitizers takes two minutes)
    }
    // Runs body in a forked child in the test's environment, with stdin from
    // /dev/null, stdout into out and stderr into err (into out as well when err
    // is null); returns the child's exit code.
    template <class Body> int spawn(Body body, std::string& out, std::string* err = nullptr) {
        int outfd[2], errfd[2];
        if (pipe(outfd) != 0 || pipe(errfd) != 0) return -1;
        pid_t pid = fork();
        if (pid == 0) {
            child_environment();
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(outfd[1], 1);
            dup2(err ? errfd[1] : outfd[1], 2);
            close(outfd[0]);
            close(errfd[0]);
            body();
            _exit(98);
        }
        close(outfd[1]);
        close(errfd[1]);
        out.clear();
        if (err) err->clear();
        struct pollfd p[2] = {{outfd[0], POLLIN, 0}, {errfd[0], POLLIN, 0}};
        std::string* into[2] = {&out, err};
        for (int open_ends = 2; open_ends > 0;) {
            if (poll(p, 2, -1) < 0) break;
            for (int k = 0; k < 2; k++) {
                if (!(p[k].revents & (POLLIN | POLLHUP))) continue;
                char buf[4096];
                ssize_t n = ::read(p[k].fd, buf, sizeof buf);
                if (n > 0) {
                    if (into[k]) into[k]->append(buf, n);
                } else {
                    close(p[k].fd);
                    p[k].fd = -1;
                    open_ends--;
                }
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Runs the built program; returns its exit code.
    int run(const std::vector<std::string>& args, std::string& out, std::string* err = nullptr) {
        return spawn(
            [&] {
                std::vector<char*> argv;
                std::string prog = console_run::program();
                argv.push_back(prog.data());
                for (const std::string& a : args)
                    argv.push_back(const_cast<char*>(a.c_str()));
                argv.push_back(nullptr);
                execv(prog.c_str(), argv.data());
            },
            out, err);
    }
};

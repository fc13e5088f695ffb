// Start-up of the BLAS library: without OPENBLAS_NUM_THREADS in the
// environment a freshly started program holds no BLAS threads, and it gets
// back every processor it was started with.
#include "runtime/BlasThreads.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <cblas.h>
#include <gtest/gtest.h>

namespace {

int task_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') n++;
        closedir(d);
    }
    return n;
}

std::string allowed_list(const std::string& status) {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Cpus_allowed_list:", 0) == 0) return line;
    return "";
}

TEST(BlasThreads, AFreshProgramStartsNoBlasThreads) {
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one processor: nothing to tell";
    // The child is this program started again, without the variable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    unsetenv("OPENBLAS_NUM_THREADS");
    EXPECT_EXIT(std::exit(task_count() == 1 && openblas_get_num_threads() == 1 ? 0 : 1),
                testing::ExitedWithCode(0), "");
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
}

TEST(BlasThreads, TheProgramKeepsTheProcessorsItWasStartedWith) {
    const std::string own = allowed_list("/proc/self/status");
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own, allowed_list("/proc/" + std::to_string(getppid()) + "/status"));
}

TEST(BlasThreads, StartUpLeavesOneBlasThread) {
    openblas_set_num_threads(2);
    limit_blas_threads();
    EXPECT_EQ(openblas_get_num_threads(), 1);
}

} // namespace

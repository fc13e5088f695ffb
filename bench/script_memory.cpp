// Memory of reading and analysing a script, in bytes of peak resident memory per
// byte of script: scripts of 1, 2 and 4 MB of definitions (each a sum of ten
// short terms of the coordinates, some using the one before), read by the parse
// step of a run and analysed.  Each size runs in a process of its own, so that
// its peak is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis/Formulas.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "script/ParseStep.h"

namespace {

long peak_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A script of about `bytes` bytes.
std::string write_script(const std::string& path, long bytes) {
    std::string s = "TITLE 'memory'\nVARIABLES\n    u\nDEFINITIONS\n";
    for (long i = 1; (long)s.size() < bytes; ++i) {
        s += "    p" + std::to_string(i) + " = ";
        for (int k = 0; k < 10; ++k)
            s += (k ? " + " : "") + std::to_string((i + k) % 97) + "*x + y/(" +
                 std::to_string((i + k) % 13 + 1) + " + x*x) - sin(" + std::to_string(k) + "*y)";
        if (i > 1 && i % 4 == 0) s += " + p" + std::to_string(i - 1);
        s += "\n";
    }
    s += "EQUATIONS\n    div(grad(u)) + p1 + p2 = 0\nBOUNDARIES\n    REGION 1\n"
         "        START(0,0) VALUE(u) = 0\n        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
    return s;
}

void measure(long bytes, bool analyse) {
    const std::string folder = "/tmp/";
    const std::string path = folder + "morvane_memory_bench.pde";
    const long size = (long)write_script(path, bytes).size();
    const long before = peak_kib();
    JobRecord job;
    job.script_path = path.c_str();
    PDEData pd(&job, "morvane_memory_bench", folder.c_str(), 1, false);
    try {
        ScriptParse::parse_script(pd);
        if (analyse) pd.formulas->analyze_eq();
    } catch (const RTException& e) {
        std::printf("stopped: %s\n", e.message ? e.message : "");
    }
    const long grown = peak_kib() - before;
    std::printf("%5.1f MB script, %s: peak grew %7.1f MB, %6.1f bytes per script byte\n",
                size / 1e6, analyse ? "read and analysed" : "read             ", grown / 1024.0,
                grown * 1024.0 / size);
    std::remove(path.c_str());
}

} // namespace

int main() {
    for (long mb : {1, 2, 4})
        for (bool analyse : {false, true}) {
            std::fflush(stdout);
            pid_t pid = fork();
            if (pid == 0) {
                measure(mb << 20, analyse);
                std::fflush(stdout);
                _exit(0);
            }
            int status = 0;
            waitpid(pid, &status, 0);
        }
    return 0;
}

// Seconds and CPU seconds (the process's, all threads) per accepted time step
// of the heat equation on the unit disk with linear elements (86,286 unknowns
// at the default spacing), on 1 and 8 workers by default, with the share of the time-error
// estimate; medians of the repeats with their minimum and maximum.  Each run
// prints a checksum of the final solution: runs on any worker count, and
// builds before and after a speed change, must print the same one.
//
// Then the same problem on fixed steps of 1e-4 (FIXDT, as peers/heat_steps.pde):
// whole runs of 20 and 40 steps, their difference over the 20 extra steps being
// the CPU and wall per step, measured as the peer's.
//
// When FreeFem++-nw (or FreeFem++) is on PATH, its implicit Euler steps of the
// same problem (peers/heat_steps.edp, which reports its unknowns) run in the same window:
// 20 and 40 steps per repeat, the CPU (user + system) and wall difference over
// the 20 extra steps is its per-step figure.  It runs with
// OPENBLAS_NUM_THREADS=1.
//   bench_time_steps [spacing] [end time] [repeats] [workers, e.g. 1,8] [--no-peer]
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/init.h>

#include "bench/timing.h"
#include "job/Control.h"
#include "problem/JobRecord.h"
#include "assembly/SolutionSet.h"
#include "problem/PDEData.h"
#include "runtime/BlasThreads.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "script/ParseStep.h"

#ifndef MORVANE_BENCH_PEERS
#define MORVANE_BENCH_PEERS "bench/peers"
#endif

namespace {

struct Result {
    double seconds = 0, cpu = 0, estimate = 0;
    int steps = 0, unknowns = 0;
    uint64_t checksum = 0;
};

// FNV-1a over the bytes of the values.
uint64_t checksum(const DVector& v) {
    uint64_t h = 1469598103934665603ull;
    for (int g = 1; g <= v.length(); g++) {
        unsigned char b[sizeof(double)];
        std::memcpy(b, &v.elem[g], sizeof b);
        for (unsigned char c : b)
            h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

Result run_once(const std::filesystem::path& dir, const std::string& script, int workers) {
    JobRecord job;
    const std::string path = (dir / "disk.pde").string();
    std::ofstream(path) << script;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.path().filename().string().find("initialmesh") != std::string::npos) {
            std::filesystem::remove(e.path());
            break;
        }
    job.script_path = path.c_str();
    std::unique_ptr<ServiceThreadVector> pool;
    if (workers > 0) {
        pool = std::make_unique<ServiceThreadVector>(workers, nullptr, nullptr);
        job.pool = pool.get();
    }
    Result r;
    {
        PDEData pd(&job, "disk", (dir.string() + "/").c_str(), 1, false);
        job.problem = &pd;
        try {
            Control::preset(pd);
            ScriptParse::parse_script(pd);
            Control::size_defaults(pd);
            static const char* const names[6] = {"ERRLIM", "XERRLIM", "TERRLIM",
                                                 "ORDER",  "REGRID",  "CELL_LIMIT"};
            for (int i = 0; i < 6; i++)
                pd.magic[i] = Control::find_magic(pd, names[i]);
            Control::do_gridgen(pd);
            Control::do_analyze(pd);
            Control::do_runjob(pd);
        } catch (const RTException& e) {
            std::fprintf(stderr, "run failed: %s\n", e.message ? e.message : "");
            std::exit(2);
        }
        r.seconds = pd.timestate.step_seconds;
        r.cpu = pd.timestate.step_cpu_seconds;
        r.checksum = checksum(pd.solution_sets[0]->values[1]);
        r.estimate = pd.timestate.estimate_seconds;
        r.steps = pd.timestate.cycle - 2;
        r.unknowns = pd.mesh_unknowns();
        job.problem = nullptr;
    }
    job.pool = nullptr;
    return r;
}

// The heat problem on the unit disk to time end: adaptive steps (ERRLIM 1e-3)
// or fixed steps of 1e-4.
std::string disk_script(double spacing, double end, bool fixed) {
    char script[1024];
    std::snprintf(script, sizeof script,
                  "TITLE 'disk'\nSELECT\n    ORDER = 1\n    REGRID = OFF\n    %s\n"
                  "VARIABLES\n    u\nINITIAL VALUES\n    u = 1 - x^2 - y^2\nEQUATIONS\n"
                  "    dt(u) = div(grad(u)) + 4\nBOUNDARIES\n    REGION 1\n"
                  "        MESH_SPACING = %g\n        START(1,0) VALUE(u) = 0\n"
                  "        ARC(CENTER = 0,0) ANGLE = 360\nTIME 0 TO %g%s\nEND\n",
                  fixed ? "FIXDT = ON" : "ERRLIM = 1e-3", spacing, end, fixed ? " BY 1e-4" : "");
    return script;
}

struct Whole {
    double wall = 0, cpu = 0;
    Result r;
};

// One run from the script's parse to its end: wall and the process's CPU.
Whole run_whole(const std::filesystem::path& dir, const std::string& script, int workers) {
    Whole w;
    const double t0 = bench::now(), c0 = bench::cpu_now();
    w.r = run_once(dir, script, workers);
    w.wall = bench::now() - t0;
    w.cpu = bench::cpu_now() - c0;
    return w;
}

struct PeerRun {
    double wall = 0, cpu = 0;
    int status = -1;
    std::string out;
};

// FreeFem++ on the peer script with `steps` steps, in dir; wall and CPU of
// the child.
PeerRun run_peer(const std::string& ff, const std::filesystem::path& script,
                 const std::filesystem::path& dir, int steps) {
    PeerRun r;
    const std::filesystem::path out = dir / "peer_stdout.txt";
    const double t0 = bench::now();
    const pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fi = open("/dev/null", O_RDONLY);
        if (fo < 0 || fi < 0) _exit(126);
        dup2(fi, 0);
        dup2(fo, 1);
        dup2(fo, 2);
        const std::string n = std::to_string(steps);
        execlp(ff.c_str(), ff.c_str(), "-nw", "-ns", "-v", "0", script.c_str(), "-steps", n.c_str(),
               (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) return r;
    r.wall = bench::now() - t0;
    r.cpu = (double)ru.ru_utime.tv_sec + 1e-6 * (double)ru.ru_utime.tv_usec +
            (double)ru.ru_stime.tv_sec + 1e-6 * (double)ru.ru_stime.tv_usec;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out);
    std::ostringstream text;
    text << in.rdbuf();
    r.out = text.str();
    return r;
}

// The first executable of the names on PATH, or "".
std::string on_path(std::initializer_list<const char*> names) {
    const char* path = std::getenv("PATH");
    for (const char* name : names) {
        std::stringstream dirs(path ? path : "");
        std::string d;
        while (std::getline(dirs, d, ':')) {
            const std::string p = (d.empty() ? std::string(".") : d) + "/" + name;
            if (access(p.c_str(), X_OK) == 0) return p;
        }
    }
    return "";
}

void print_load(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

} // namespace

int main(int argc, char** argv) {
    limit_blas_threads();
    wxInitialize();
    const double spacing = argc > 1 ? std::atof(argv[1]) : 0.00627;
    const double end = argc > 2 ? std::atof(argv[2]) : 2e-3;
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::vector<int> worker_counts;
    for (const char* t = argc > 4 ? argv[4] : "1,8"; *t;) {
        char* stop = nullptr;
        const long n = std::strtol(t, &stop, 10);
        if (stop == t) break;
        if (n > 0) worker_counts.push_back((int)n);
        t = *stop == ',' ? stop + 1 : stop;
    }
    const bool peer_runs = !(argc > 5 && std::strcmp(argv[5], "--no-peer") == 0);
    const std::string script = disk_script(spacing, end, false);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_time_steps_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    print_load("at start");
    for (int workers : worker_counts) {
        std::vector<double> per_step, cpu_step, share;
        Result last;
        for (int k = 0; k < repeats; k++) {
            last = run_once(dir, script, workers);
            const int steps = std::max(last.steps, 1);
            per_step.push_back(last.seconds / steps);
            cpu_step.push_back(last.cpu / steps);
            share.push_back(last.seconds > 0 ? last.estimate / last.seconds : 0);
            std::printf("  workers %d run %d: %d steps, %.4f s, cpu %.4f s per step, checksum "
                        "%016llx\n",
                        workers, k + 1, last.steps, last.seconds / steps, last.cpu / steps,
                        (unsigned long long)last.checksum);
        }
        const bench::Stats s = bench::summarize(per_step), c = bench::summarize(cpu_step),
                           e = bench::summarize(share);
        std::printf("workers %d: %d unknowns, %d steps: %.4f s per accepted step (min %.4f, max "
                    "%.4f), cpu %.4f s (min %.4f, max %.4f); error estimate %.1f%% of the step\n",
                    workers, last.unknowns, last.steps, s.median, s.min, s.max, c.median, c.min,
                    c.max, 100 * e.median);
    }
    // Fixed steps of 1e-4: the CPU and wall of 40 steps less those of 20.
    for (int workers : worker_counts) {
        std::vector<double> wall, cpu;
        uint64_t sum = 0;
        int unknowns = 0;
        for (int k = 0; k < repeats; k++) {
            Whole runs[2];
            for (int i = 0; i < 2; i++) {
                runs[i] = run_whole(dir, disk_script(spacing, i == 0 ? 2e-3 : 4e-3, true), workers);
            }
            wall.push_back((runs[1].wall - runs[0].wall) / 20);
            cpu.push_back((runs[1].cpu - runs[0].cpu) / 20);
            sum = runs[1].r.checksum;
            unknowns = runs[1].r.unknowns;
            std::printf("  fixed steps, workers %d run %d: runs to 2e-3 and 4e-3, cpu %.4f s per "
                        "step, checksum %016llx\n",
                        workers, k + 1, cpu.back(), (unsigned long long)sum);
        }
        const bench::Stats w = bench::summarize(wall), c = bench::summarize(cpu);
        std::printf("fixed steps of 1e-4, workers %d: %d unknowns: %.4f s per step (min %.4f, max "
                    "%.4f), cpu %.4f s (min %.4f, max %.4f)\n",
                    workers, unknowns, w.median, w.min, w.max, c.median, c.min, c.max);
    }
    const std::string ff = on_path({"FreeFem++-nw", "FreeFem++"});
    const std::filesystem::path peer =
        std::filesystem::path(MORVANE_BENCH_PEERS) / "heat_steps.edp";
    if (!peer_runs) {
    } else if (!ff.empty() && std::filesystem::exists(peer)) {
        std::vector<double> wall, cpu;
        std::string ndof;
        for (int k = 0; k < repeats; k++) {
            const PeerRun a = run_peer(ff, peer, dir, 20), b = run_peer(ff, peer, dir, 40);
            if (a.status != 0 || b.status != 0) {
                std::printf("peer failed: exit %d, %d\n", a.status, b.status);
                break;
            }
            wall.push_back((b.wall - a.wall) / 20);
            cpu.push_back((b.cpu - a.cpu) / 20);
            const size_t at = b.out.find("ndof=");
            if (at != std::string::npos) ndof = b.out.substr(at + 5, b.out.find('\n', at) - at - 5);
        }
        if (!cpu.empty()) {
            const bench::Stats w = bench::summarize(wall), c = bench::summarize(cpu);
            std::printf("peer %s: %s unknowns: %.4f s per step (min %.4f, max %.4f), cpu %.4f s "
                        "(min %.4f, max %.4f)\n",
                        ff.c_str(), ndof.c_str(), w.median, w.min, w.max, c.median, c.min, c.max);
        }
    } else {
        std::printf("peer: no FreeFem++ on PATH\n");
    }
    print_load("at end");
    std::printf("goal: cpu per step on fixed steps within 1.5x of the peer's (its steps are "
                "fixed)\n");
    std::filesystem::remove_all(dir);
    return 0;
}

// Benchmark: the console program on a steady P2 Poisson problem and an
// eigenvalue problem, run as a child process.
//
// -div(grad u) = 1 on the unit square, u = 0 on the boundary, quadratic cells,
// no regridding, at about 641,601 and 1,002,001 coefficients; and six modes of
// the Dirichlet Laplacian at about 25,921 coefficients.  For each run: wall
// time and peak RSS of the child (wait4), the log's progress lines stamped by
// this program's clock while the child runs (phase times), the coefficient
// count from the log and the answer from the script's SUMMARY export, checked
// against the closed form (u(0.5,0.5) from its double sine series to 1e-6,
// the eigenvalues pi^2 (m^2 + n^2) to 1e-3 relative).  When a FreeFem++
// binary is on PATH the same problems (square(400,400), square(500,500),
// square(80,80), P2) run in the same process for comparison.
//
// The comparison runs with OPENBLAS_NUM_THREADS=1 unless --comparison-blas
// says otherwise (0: the environment's): its BLAS threads spin on a loaded
// machine (a 10.8 s run took 51 s of wall and 265 s of CPU under a load of 20,
// and 12.4 s with one BLAS thread), which makes its own figure the load's.
//
// With --cube the three-dimensional case runs instead: -div(grad u) =
// 3 pi^2 sin(pi x) sin(pi y) sin(pi z) on the unit cube, u = 0 on its faces,
// quadratic cells, no regridding, at about 35,937 and 1,030,301 coefficients
// (the comparison's cube(16,16,16) and cube(50,50,50), P2, its default
// solver), u(0.5,0.5,0.5) checked against 1 (to 1e-4 at the larger size, 1e-2
// at the smaller), with --cube-threads listing the worker counts to run
// (default 1,4,8) and --cube-max limiting the sizes (1: the smaller only).
// The comparison's cube needs its msh3 plugin (Debian's libfreefem++).
//
// The Poisson problem runs twice per repetition: with the solver's automatic
// choice (diagonal preconditioning at these sizes) and with ICCG selected; the
// two and the comparison run one after the other, so each repetition sees one
// load.  The worker count is the program's default unless --threads sets
// THREADS in the scripts; every run prints the count its log reports.
//
//   bench_steady_poisson [--repeat N] [--threads N] [--comparison-blas N] [--keep DIR]
//                        [--no-compare] [--large-only]
//                        [--cube [--cube-threads 1,4,8] [--cube-max N]] [PROGRAM]
//
// --large-only runs the Poisson problem at 1,002,001 coefficients alone (no
// smaller size, no eigenvalue problem).
//
// PROGRAM defaults to the built console program.  A run takes tens of seconds,
// so each configuration runs once unless --repeat asks for more; figures of
// repeated runs are medians with the minimum and maximum beside them.  The
// last lines ("HEADLINE") give the goal's figures: wall and peak-RSS ratios
// against the comparison, and the ICCG run's wall over the automatic run's of
// the same repetition (median of the repetitions).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/timing.h"

#ifndef MORVANE8N_PATH
#define MORVANE8N_PATH "Morvane8n"
#endif

namespace fs = std::filesystem;

namespace {

struct LogLine {
    double t; // seconds since the child started
    std::string text;
};

struct ChildRun {
    double wall = 0;  // seconds
    long rss_kib = 0; // peak resident set size of the child
    double cpu = 0;   // user + system seconds of the child
    int status = -1;  // exit code, or -1 for a signal
    std::vector<LogLine> log;
    std::string out; // the child's standard output
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs argv in dir with stdout and stderr to files there; while it runs, the
// new lines of watch (when given) are stamped with this program's clock.
// blas_threads (when not empty) becomes the child's OPENBLAS_NUM_THREADS, home
// (when not empty) its HOME.
ChildRun run_child(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& watch,
                   const std::string& blas_threads = "", const fs::path& home = {}) {
    ChildRun r;
    const fs::path out = dir / "child_stdout.txt", err = dir / "child_stderr.txt";
    const double t0 = bench::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (!blas_threads.empty()) setenv("OPENBLAS_NUM_THREADS", blas_threads.c_str(), 1);
        // A home of its own: the user's preferences (another output folder, a
        // saved initial mesh) must not change what the run writes or meshes.
        if (!home.empty()) {
            setenv("HOME", home.c_str(), 1);
            unsetenv("XDG_CONFIG_HOME");
            unsetenv("XDG_DOCUMENTS_DIR");
        }
        const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fi = open("/dev/null", O_RDONLY);
        if (fo < 0 || fe < 0 || fi < 0) _exit(126);
        dup2(fi, 0);
        dup2(fo, 1);
        dup2(fe, 2);
        std::vector<char*> a;
        for (const std::string& s : argv)
            a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    std::string pending;
    std::streamoff read_to = 0;
    auto poll_log = [&](double t) {
        if (watch.empty()) return;
        std::ifstream in(watch, std::ios::binary);
        if (!in) return;
        in.seekg(read_to);
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        read_to += (std::streamoff)chunk.size();
        pending += chunk;
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            r.log.push_back({t, pending.substr(0, nl)});
            pending.erase(0, nl + 1);
        }
    };
    int st = 0;
    struct rusage ru {};
    for (;;) {
        const pid_t w = wait4(pid, &st, WNOHANG, &ru);
        const double t = bench::now() - t0;
        if (w == pid) {
            r.wall = t;
            poll_log(t);
            if (!pending.empty()) r.log.push_back({t, pending});
            break;
        }
        if (w < 0) {
            std::perror("wait4");
            std::exit(2);
        }
        poll_log(t);
        usleep(5000);
    }
    r.rss_kib = ru.ru_maxrss;
    r.cpu = (double)ru.ru_utime.tv_sec + 1e-6 * (double)ru.ru_utime.tv_usec +
            (double)ru.ru_stime.tv_sec + 1e-6 * (double)ru.ru_stime.tv_usec;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = slurp(out);
    return r;
}

bool on_path(const std::string& name, std::string& full) {
    const char* p = std::getenv("PATH");
    if (!p) return false;
    std::stringstream s(p);
    std::string d;
    while (std::getline(s, d, ':')) {
        const fs::path f = fs::path(d.empty() ? "." : d) / name;
        if (access(f.c_str(), X_OK) == 0) {
            full = f.string();
            return true;
        }
    }
    return false;
}

// u(1/2,1/2) of -div(grad u) = 1 on the unit square, u = 0 on its boundary:
// the sum over odd m, n of 16 / (pi^4 m n (m^2 + n^2)) sin(m pi/2) sin(n pi/2).
// The square partial sums of this alternating series settle like 1/M^3.
double centre_value_series() {
    const double pi = std::acos(-1.0);
    const int M = 4001;
    double sum = 0;
    for (int m = M; m >= 1; m -= 2) {
        const double sm = ((m - 1) / 2) % 2 ? -1.0 : 1.0;
        double row = 0;
        for (int n = M; n >= 1; n -= 2) {
            const double sn = ((n - 1) / 2) % 2 ? -1.0 : 1.0;
            row += sn / ((double)n * ((double)m * m + (double)n * n));
        }
        sum += sm * row / m;
    }
    return 16.0 / std::pow(pi, 4) * sum;
}

// The first k Dirichlet eigenvalues of the unit square, pi^2 (m^2 + n^2).
std::vector<double> square_eigenvalues(int k) {
    const double pi2 = std::acos(-1.0) * std::acos(-1.0);
    std::vector<double> v;
    for (int m = 1; m <= 10; m++)
        for (int n = 1; n <= 10; n++)
            v.push_back(pi2 * (m * m + n * n));
    std::sort(v.begin(), v.end());
    v.resize((size_t)k);
    return v;
}

// The unit-square script: -div(grad u) = 1 with u(0.5,0.5) reported, or, with
// modes > 0, the Dirichlet eigenproblem with each mode's lambda reported.
// `extra` holds further SELECT lines.
std::string morvane_script(int ngrid, int modes, const std::string& extra = "") {
    const std::string select =
        (modes > 0 ? "    MODES = " + std::to_string(modes) + "\n" : "") + extra;
    return "TITLE 'P2 benchmark'\n"
           "SELECT\n    REGRID = OFF\n    ORDER = 2\n    NGRID = " +
           std::to_string(ngrid) + "\n" + select +
           "    DIGITS = 12\n"
           "VARIABLES\n    u\n"
           "EQUATIONS\n    div(grad(u)) + " +
           (modes > 0 ? "lambda*u" : "1") +
           " = 0\n"
           "BOUNDARIES\n    REGION 'square'\n        START 'outer' (0,0)\n        VALUE(u) = 0\n"
           "        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
           "PLOTS\n    " +
           (modes > 0 ? "MODAL SUMMARY EXPORT FILE = \"summary.txt\"\n        REPORT(lambda) AS "
                        "\"lambda\"\n"
                      : "SUMMARY EXPORT FILE = \"summary.txt\"\n        REPORT(val(u, 0.5, 0.5)) "
                        "AS \"u\"\n") +
           "END\n";
}

// The peer's P2 Poisson script on its unit square (dim 2, source 1) or unit cube
// (dim 3, the sine source), u = 0 on every side, u at the centre reported.
std::string ff_poisson_script(int n, int dim = 2) {
    const bool cube = dim == 3;
    const std::string N = std::to_string(n);
    return std::string(cube ? "load \"msh3\"\nmesh3 Th = cube(" + N + ", " + N + ", " + N + ");\n"
                            : "mesh Th = square(" + N + ", " + N + ");\n") +
           "fespace Vh(Th, P2);\n"
           "Vh u, v;\n" +
           (cube
                ? "func f = 3 * pi^2 * sin(pi * x) * sin(pi * y) * sin(pi * z);\n"
                  "solve Poisson(u, v) = int3d(Th)(dx(u) * dx(v) + dy(u) * dy(v) + dz(u) * dz(v))\n"
                  "    - int3d(Th)(f * v) + on(1, 2, 3, 4, 5, 6, u = 0);\n"
                : "solve Poisson(u, v) = int2d(Th)(dx(u) * dx(v) + dy(u) * dy(v)) - int2d(Th)(v)\n"
                  "    + on(1, 2, 3, 4, u = 0);\n") +
           "cout.precision(12);\n"
           "cout << \"ndof=\" << Vh.ndof << endl;\n" +
           (cube ? "cout << \"u=\" << u(0.5, 0.5, 0.5) << endl;\n"
                 : "cout << \"u=\" << u(0.5, 0.5) << endl;\n");
}

// The unit cube: an extruded square, -div(grad u) = 3 pi^2 sin sin sin, u = 0
// on every face, u(0.5,0.5,0.5) reported.
std::string morvane_cube_script(int ngrid, const std::string& extra = "") {
    return "TITLE 'P2 cube benchmark'\nCOORDINATES CARTESIAN3\n"
           "SELECT\n    REGRID = OFF\n    ORDER = 2\n    NGRID = " +
           std::to_string(ngrid) + "\n" + extra +
           "    DIGITS = 12\n"
           "VARIABLES\n    u\n"
           "EQUATIONS\n    -div(grad(u)) = 3*pi^2*sin(pi*x)*sin(pi*y)*sin(pi*z)\n"
           "EXTRUSION z = 0, 1\n"
           "BOUNDARIES\n    SURFACE 1 VALUE(u) = 0\n    SURFACE 2 VALUE(u) = 0\n"
           "    REGION 1\n        START(0,0) VALUE(u) = 0\n"
           "        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
           "PLOTS\n    SUMMARY EXPORT FILE = \"summary.txt\"\n"
           "        REPORT(val(u, 0.5, 0.5, 0.5)) AS \"u\"\n"
           "END\n";
}

std::string ff_modes_script(int n, int modes) {
    char b[2048];
    std::snprintf(
        b, sizeof b,
        "mesh Th = square(%d, %d);\n"
        "fespace Vh(Th, P2);\n"
        "Vh u1, u2;\n"
        "varf a(u1, u2) = int2d(Th)(dx(u1) * dx(u2) + dy(u1) * dy(u2)) + on(1, 2, 3, 4, u1 = 0);\n"
        "varf b(u1, u2) = int2d(Th)(u1 * u2);\n"
        "matrix A = a(Vh, Vh, solver = sparsesolver);\n"
        "matrix B = b(Vh, Vh, solver = CG, eps = 1e-20);\n"
        "int nev = %d;\n"
        "real[int] ev(nev);\n"
        "Vh[int] eV(nev);\n"
        "int k = EigenValue(A, B, sym = true, sigma = 0, value = ev, vector = eV, tol = 1e-10,\n"
        "                   maxit = 0, ncv = 0);\n"
        "cout.precision(12);\n"
        "cout << \"ndof=\" << Vh.ndof << endl;\n"
        "for (int i = 0; i < min(k, nev); i++) cout << \"lambda=\" << ev[i] << endl;\n",
        n, n, modes);
    return b;
}

void write_file(const fs::path& p, const std::string& s) {
    std::ofstream o(p, std::ios::binary);
    o << s;
    if (!o) {
        std::fprintf(stderr, "cannot write %s\n", p.c_str());
        std::exit(2);
    }
}

// All numbers after "key" in text, in order.
std::vector<double> values_after(const std::string& text, const std::string& key) {
    std::vector<double> v;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        v.push_back(std::strtod(text.c_str() + at + key.size(), nullptr));
    return v;
}

struct MorvaneRun {
    ChildRun child;
    long dof = 0;
    int threads = 0;            // from the log's " N Threads " line
    std::vector<double> values; // from the SUMMARY export: u, or the eigenvalues by mode
};

MorvaneRun run_morvane(const std::string& program, const fs::path& dir, const std::string& script,
                       int modes) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_file(dir / "bench.pde", script);
    MorvaneRun m;
    // The preferences folder lives under the run's own home, made afresh.
    const fs::path home = dir / "home";
    fs::create_directories(home);
    m.child =
        run_child({program, "bench.pde"}, dir, dir / "bench_output" / "bench_log.txt", "", home);
    for (const LogLine& l : m.child.log) {
        const std::vector<double> d = values_after(l.text, "DOF=");
        if (!d.empty()) m.dof = (long)d.back();
        const size_t t = l.text.find(" Threads ");
        if (t != std::string::npos && l.text.rfind('|', t) != std::string::npos)
            m.threads = std::atoi(l.text.c_str() + l.text.rfind('|', t) + 1);
    }
    if (modes == 0) {
        const std::vector<double> u =
            values_after(slurp(dir / "bench_output" / "summary.txt"), " u=");
        if (!u.empty()) m.values.push_back(u.back());
    } else {
        for (int k = 1; k <= modes; k++) {
            const fs::path f = dir / "bench_output" / ("summary_mode" + std::to_string(k) + ".txt");
            const std::vector<double> l = values_after(slurp(f), " lambda=");
            m.values.push_back(l.empty() ? NAN : l.back());
        }
    }
    return m;
}

// NGRID for about `target` coefficients: two small runs fit dof = a n^2 + b n.
int ngrid_for(const std::string& program, const fs::path& dir, long target) {
    const int n1 = 40, n2 = 80;
    const MorvaneRun r1 = run_morvane(program, dir / "cal1", morvane_script(n1, 0), 0);
    const MorvaneRun r2 = run_morvane(program, dir / "cal2", morvane_script(n2, 0), 0);
    if (r1.dof <= 0 || r2.dof <= 0) {
        std::fprintf(stderr, "calibration runs gave no coefficient count (exit %d, %d)\n",
                     r1.child.status, r2.child.status);
        std::exit(2);
    }
    // dof/n = a n + b through both points.
    const double q1 = (double)r1.dof / n1, q2 = (double)r2.dof / n2;
    const double a = (q2 - q1) / (n2 - n1), b = q1 - a * n1;
    const double n = (-b + std::sqrt(b * b + 4 * a * (double)target)) / (2 * a);
    return (int)std::lround(n);
}

// NGRID of the cube for about `target` coefficients: two runs fit dof = a n^p.
// The power drifts with the grid (a fit at 8 and 14 put 1.3 million where a
// million was asked), so the larger target fits from larger runs.
int cube_ngrid_for(const std::string& program, const fs::path& dir, long target) {
    const int n1 = target > 200000 ? 16 : 8, n2 = target > 200000 ? 26 : 14;
    const MorvaneRun r1 = run_morvane(program, dir / "cube1", morvane_cube_script(n1), 0);
    const MorvaneRun r2 = run_morvane(program, dir / "cube2", morvane_cube_script(n2), 0);
    if (r1.dof <= 0 || r2.dof <= 0) {
        std::fprintf(stderr, "cube calibration runs gave no coefficient count (exit %d, %d)\n",
                     r1.child.status, r2.child.status);
        std::exit(2);
    }
    const double p = std::log((double)r2.dof / (double)r1.dof) / std::log((double)n2 / n1);
    return (int)std::lround(n1 * std::pow((double)target / (double)r1.dof, 1 / p));
}

void print_phases(const ChildRun& c) {
    // Each progress line of the log with the time this program first saw it.
    for (const LogLine& l : c.log) {
        if (l.text.rfind(" +", 0) != 0) continue;
        const size_t bar = l.text.rfind('|');
        if (bar == std::string::npos || l.text.find("progress data") != std::string::npos ||
            l.text.find("charged") != std::string::npos)
            continue;
        std::printf("      %8.3f s  %s\n", l.t, l.text.substr(bar + 1).c_str());
    }
    double mesh = -1, solved = -1, done = -1;
    for (const LogLine& l : c.log) {
        if (mesh < 0 && l.text.find("Mesh Generation Complete") != std::string::npos) mesh = l.t;
        if (solved < 0 && l.text.find("GRID 1 ") != std::string::npos) solved = l.t;
        if (done < 0 && l.text.find("--DONE--") != std::string::npos) done = l.t;
    }
    if (mesh >= 0 && solved >= 0 && done >= 0)
        std::printf("    phases: start+mesh %.3f s, setup+solve %.3f s, plots+exports %.3f s, exit "
                    "%.3f s\n",
                    mesh, solved - mesh, done - solved, c.wall - done);
}

struct Figures {
    std::vector<double> wall, rss;
    void add(const ChildRun& r) {
        wall.push_back(r.wall);
        rss.push_back((double)r.rss_kib);
    }
};

// One comparison run of `script` in fd: its child, answer and coefficient count.
struct ComparisonRun {
    ChildRun child;
    double u = NAN;
    long ndof = 0;
};
ComparisonRun run_comparison(const std::string& ff, const fs::path& fd, const char* script,
                             const std::string& blas) {
    ComparisonRun c;
    c.child = run_child({ff, "-nw", "-ns", "-v", "0", script}, fd, {}, blas);
    const std::vector<double> u = values_after(c.child.out, "u="),
                              n = values_after(c.child.out, "ndof=");
    if (!u.empty()) c.u = u[0];
    if (!n.empty()) c.ndof = (long)n[0];
    return c;
}

void print_figures(const char* who, const Figures& f) {
    const bench::Stats w = bench::summarize(f.wall), m = bench::summarize(f.rss);
    std::printf(
        "  %-10s wall %8.3f s [%.3f, %.3f]   peak RSS %8.1f MiB [%.1f, %.1f]   (%d run%s)\n", who,
        w.median, w.min, w.max, m.median / 1024, m.min / 1024, m.max / 1024, w.runs,
        w.runs == 1 ? "" : "s");
}

// The cube case at each size and worker count, with the comparison once per
// size and repetition; the number of failed checks.
int run_cube(const std::string& program, const fs::path& dir, const std::string& ff,
             const std::string& blas, int repeat, const std::vector<int>& thread_counts, int sizes,
             std::vector<std::string>& headline) {
    struct Case {
        long target;
        int ff_n;
        double tolerance;
    };
    const Case cases[] = {{35937, 16, 1e-2}, {1030301, 50, 1e-4}};
    int failures = 0;
    for (int ci = 0; ci < sizes && ci < 2; ci++) {
        const Case& c = cases[ci];
        const int ngrid = cube_ngrid_for(program, dir, c.target);
        std::printf("\nP2 Poisson on the cube, target %ld coefficients: NGRID %d\n", c.target,
                    ngrid);
        std::vector<Figures> mf(thread_counts.size());
        Figures ffig;
        const fs::path fd = dir / ("ffcube" + std::to_string(c.ff_n));
        if (!ff.empty()) {
            fs::create_directories(fd);
            write_file(fd / "cube.edp", ff_poisson_script(c.ff_n, 3));
        }
        for (int rep = 0; rep < repeat; rep++) {
            for (size_t k = 0; k < thread_counts.size(); k++) {
                const std::string select =
                    "    THREADS = " + std::to_string(thread_counts[k]) + "\n";
                const MorvaneRun r = run_morvane(program, dir / ("cube" + std::to_string(c.target)),
                                                 morvane_cube_script(ngrid, select), 0);
                const double u = r.values.empty() ? NAN : r.values[0];
                const double rel = (double)(r.dof - c.target) / (double)c.target;
                const bool ok_u = std::fabs(u - 1) <= c.tolerance, ok_n = std::fabs(rel) <= 0.1;
                std::printf("  run %d: exit %d, %d threads, %ld coefficients (%+.2f%%%s), "
                            "u(0.5,0.5,0.5) = %.9f, error %.2e, %.3f s (cpu %.1f s), peak RSS "
                            "%.1f MiB%s\n",
                            rep + 1, r.child.status, r.threads, r.dof, 100 * rel,
                            ok_n ? "" : ", OUTSIDE 10%", u, u - 1, r.child.wall, r.child.cpu,
                            (double)r.child.rss_kib / 1024, ok_u ? "" : "  FAILS TOLERANCE");
                if (r.child.status != 0 || !ok_u || !ok_n) failures++;
                if (rep == 0) print_phases(r.child);
                mf[k].add(r.child);
            }
            if (!ff.empty()) {
                const ComparisonRun r = run_comparison(ff, fd, "cube.edp", blas);
                std::printf("  run %d comparison cube(%d,%d,%d) P2: exit %d, %ld coefficients, "
                            "u(0.5,0.5,0.5) = %.9f, %.3f s (cpu %.1f s), peak RSS %.1f MiB\n",
                            rep + 1, c.ff_n, c.ff_n, c.ff_n, r.child.status, r.ndof, r.u,
                            r.child.wall, r.child.cpu, (double)r.child.rss_kib / 1024);
                ffig.add(r.child);
            }
        }
        for (size_t k = 0; k < thread_counts.size(); k++) {
            const std::string who = "M8n T" + std::to_string(thread_counts[k]);
            print_figures(who.c_str(), mf[k]);
        }
        if (ffig.wall.empty()) continue;
        print_figures("comparison", ffig);
        for (size_t k = 0; k < thread_counts.size(); k++) {
            const double wr =
                bench::summarize(mf[k].wall).median / bench::summarize(ffig.wall).median;
            const double mr =
                bench::summarize(mf[k].rss).median / bench::summarize(ffig.rss).median;
            char line[256];
            std::snprintf(line, sizeof line,
                          "HEADLINE P2 cube %ld, %d threads: wall %.2f s vs %.2f s, ratio %.2f "
                          "(goal 0.33); peak RSS ratio %.2f (goal 0.50)",
                          c.target, thread_counts[k], bench::summarize(mf[k].wall).median,
                          bench::summarize(ffig.wall).median, wr, mr);
            headline.push_back(line);
        }
    }
    return failures;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows while the runs go on
    std::string program = MORVANE8N_PATH;
    fs::path keep;
    int repeat = 1;
    bool compare = true;
    std::string threads;    // SELECT line, empty for the program's default
    std::string blas = "1"; // the comparison's OPENBLAS_NUM_THREADS, empty: inherited
    bool cube = false;
    bool large_only = false;
    std::vector<int> cube_threads = {1, 4, 8};
    int cube_sizes = 2;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--cube"))
            cube = true;
        else if (!std::strcmp(argv[i], "--cube-max") && i + 1 < argc)
            cube_sizes = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--cube-threads") && i + 1 < argc) {
            cube_threads.clear();
            for (const char* t = argv[++i]; *t;) {
                char* end = nullptr;
                const long n = std::strtol(t, &end, 10);
                if (end == t) break;
                if (n > 0) cube_threads.push_back((int)n);
                t = *end == ',' ? end + 1 : end;
            }
            if (cube_threads.empty()) cube_threads.push_back(1);
        } else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--comparison-blas") && i + 1 < argc) {
            const int b = std::max(0, std::atoi(argv[++i]));
            blas = b > 0 ? std::to_string(b) : "";
        } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = "    THREADS = " + std::to_string(std::max(1, std::atoi(argv[++i]))) + "\n";
        else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc)
            keep = argv[++i];
        else if (!std::strcmp(argv[i], "--large-only"))
            large_only = true;
        else if (!std::strcmp(argv[i], "--no-compare"))
            compare = false;
        else if (argv[i][0] == '-') {
            std::fprintf(
                stderr,
                "usage: %s [--repeat N] [--threads N] [--comparison-blas N] [--keep DIR] "
                "[--no-compare] [--large-only] [--cube [--cube-threads 1,4,8] [--cube-max N]] "
                "[PROGRAM]\n",
                argv[0]);
            return 2;
        } else
            program = fs::absolute(argv[i]).string();
    }
    if (access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "console program %s is not executable\n", program.c_str());
        return 2;
    }
    fs::path dir = keep;
    if (dir.empty()) {
        char tmpl[] = "/tmp/bench_steady_XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::perror("mkdtemp");
            return 2;
        }
        dir = tmpl;
    }
    dir = fs::absolute(dir);
    fs::create_directories(dir);

    std::string ff;
    if (compare && !on_path("freefem++", ff) && !on_path("FreeFem++-nw", ff) &&
        !on_path("FreeFem++", ff))
        ff.clear();
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average at start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("program: %s\ncomparison: %s (OPENBLAS_NUM_THREADS %s)\nwork: %s\n",
                program.c_str(), ff.empty() ? "(none on PATH)" : ff.c_str(),
                blas.empty() ? "inherited" : blas.c_str(), dir.c_str());

    if (cube) {
        // The comparison's cube needs its mesh plugin, which Debian keeps
        // outside the binary's own search path.
        if (!ff.empty() && !std::getenv("FF_LOADPATH") && fs::exists("/usr/lib/freefem++/msh3.so"))
            setenv("FF_LOADPATH", "/usr/lib/freefem++", 1);
        std::vector<std::string> headline;
        const int failures =
            run_cube(program, dir, ff, blas, repeat, cube_threads, cube_sizes, headline);
        if (getloadavg(load, 3) == 3)
            std::printf("\nload average at end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
        for (const std::string& h : headline)
            std::printf("%s\n", h.c_str());
        if (keep.empty()) fs::remove_all(dir);
        std::printf("%s\n", failures ? "CHECKS FAILED" : "all checks passed");
        return failures ? 1 : 0;
    }

    const double exact = centre_value_series();
    std::printf("u(0.5,0.5) from the double sine series: %.12f\n", exact);
    int failures = 0;

    struct Case {
        long target;
        int ff_n;
    };
    struct Config {
        const char* name;
        std::string select;
    };
    const std::vector<Config> configs = {{"automatic", threads},
                                         {"ICCG", threads + "    ICCG = ON\n"}};
    std::vector<std::string> headline;
    for (const Case c : {Case{641601, 400}, Case{1002001, 500}}) {
        if (large_only && c.target < 1002001) continue;
        const int ngrid = ngrid_for(program, dir, c.target);
        std::printf("\nP2 Poisson, target %ld coefficients: NGRID %d\n", c.target, ngrid);
        std::vector<Figures> mf(configs.size());
        std::vector<int> used_threads(configs.size(), 0);
        Figures ffig;
        fs::path fd;
        if (!ff.empty()) {
            fd = dir / ("ff" + std::to_string(c.ff_n));
            fs::create_directories(fd);
            write_file(fd / "poisson.edp", ff_poisson_script(c.ff_n));
        }
        for (int rep = 0; rep < repeat; rep++) {
            for (size_t k = 0; k < configs.size(); k++) {
                const MorvaneRun r =
                    run_morvane(program, dir / ("poisson" + std::to_string(c.target)),
                                morvane_script(ngrid, 0, configs[k].select), 0);
                const double u = r.values.empty() ? NAN : r.values[0];
                const double rel = (double)(r.dof - c.target) / (double)c.target;
                const bool ok_u = std::fabs(u - exact) <= 1e-6, ok_n = std::fabs(rel) <= 0.05;
                std::printf("  run %d %s: exit %d, %d threads, %ld coefficients (%+.2f%%%s), "
                            "u(0.5,0.5) = %.12f, error %.2e, %.3f s (cpu %.1f s)%s\n",
                            rep + 1, configs[k].name, r.child.status, r.threads, r.dof, 100 * rel,
                            ok_n ? "" : ", OUTSIDE 5%", u, u - exact, r.child.wall, r.child.cpu,
                            ok_u ? "" : "  FAILS 1e-6");
                if (r.child.status != 0 || !ok_u || !ok_n) failures++;
                if (rep == 0) print_phases(r.child);
                used_threads[k] = r.threads;
                mf[k].add(r.child);
            }
            if (!ff.empty()) {
                const ComparisonRun r = run_comparison(ff, fd, "poisson.edp", blas);
                std::printf("  run %d comparison square(%d,%d) P2: exit %d, %ld coefficients, "
                            "u(0.5,0.5) = %.12f, %.3f s (cpu %.1f s)\n",
                            rep + 1, c.ff_n, c.ff_n, r.child.status, r.ndof, r.u, r.child.wall,
                            r.child.cpu);
                ffig.add(r.child);
            }
        }
        for (size_t k = 0; k < configs.size(); k++) {
            const std::string who = std::string("M8n ") + configs[k].name;
            print_figures(who.c_str(), mf[k]);
        }
        {
            // ICCG against the automatic (diagonal) run of the same repetition,
            // which saw the same load.
            std::vector<double> ratios;
            for (size_t r = 0; r < mf[0].wall.size() && r < mf[1].wall.size(); r++)
                ratios.push_back(mf[1].wall[r] / mf[0].wall[r]);
            const bench::Stats st = bench::summarize(ratios);
            std::printf("  ICCG / automatic wall: %.3f [%.3f, %.3f] (per repetition)\n", st.median,
                        st.min, st.max);
            char line[256];
            std::snprintf(line, sizeof line,
                          "HEADLINE P2 Poisson %ld, %d threads: ICCG / automatic wall %.3f (goal "
                          "0.6 at 8 threads)",
                          c.target, used_threads[1], st.median);
            headline.push_back(line);
        }
        if (!ffig.wall.empty()) {
            print_figures("comparison", ffig);
            for (size_t k = 0; k < configs.size(); k++) {
                const double wr =
                    bench::summarize(mf[k].wall).median / bench::summarize(ffig.wall).median;
                const double mr =
                    bench::summarize(mf[k].rss).median / bench::summarize(ffig.rss).median;
                std::printf("  %s: wall ratio %.2f, peak RSS ratio %.2f (median over median)\n",
                            configs[k].name, wr, mr);
                char line[256];
                std::snprintf(line, sizeof line,
                              "HEADLINE P2 Poisson %ld, %s, %d threads: wall %.2f s vs %.2f s, "
                              "ratio %.2f (goal 0.33); peak RSS ratio %.2f (goal 1.00)",
                              c.target, configs[k].name, used_threads[k],
                              bench::summarize(mf[k].wall).median,
                              bench::summarize(ffig.wall).median, wr, mr);
                headline.push_back(line);
            }
        }
    }

    if (!large_only) {
        const int modes = 6;
        const long target = 25921;
        const int ngrid = ngrid_for(program, dir, target);
        const std::vector<double> exact_l = square_eigenvalues(modes);
        std::printf("\nP2 eigenvalues, MODES %d, target %ld coefficients: NGRID %d\n", modes,
                    target, ngrid);
        Figures mf, ffig;
        for (int rep = 0; rep < repeat; rep++) {
            const MorvaneRun r =
                run_morvane(program, dir / "modes", morvane_script(ngrid, modes, threads), modes);
            std::printf("  run %d: exit %d, %d threads, %ld coefficients (%+.2f%%), %.3f s\n",
                        rep + 1, r.child.status, r.threads, r.dof,
                        100.0 * (double)(r.dof - target) / (double)target, r.child.wall);
            if (r.child.status != 0) failures++;
            if (rep == 0) {
                for (int k = 0; k < modes; k++) {
                    const double rel =
                        (r.values[(size_t)k] - exact_l[(size_t)k]) / exact_l[(size_t)k];
                    const bool ok = std::fabs(rel) <= 1e-3;
                    std::printf(
                        "    lambda %d = %.9f, pi^2(m^2+n^2) = %.9f, relative error %.2e%s\n",
                        k + 1, r.values[(size_t)k], exact_l[(size_t)k], rel,
                        ok ? "" : "  FAILS 1e-3");
                    if (!ok) failures++;
                }
                print_phases(r.child);
            }
            mf.add(r.child);
        }
        if (!ff.empty()) {
            const fs::path fd = dir / "ffmodes";
            fs::create_directories(fd);
            write_file(fd / "modes.edp", ff_modes_script(80, modes));
            for (int rep = 0; rep < repeat; rep++) {
                const ChildRun r =
                    run_child({ff, "-nw", "-ns", "-v", "0", "modes.edp"}, fd, {}, blas);
                const std::vector<double> l = values_after(r.out, "lambda="),
                                          n = values_after(r.out, "ndof=");
                std::printf("  comparison square(80,80) P2: exit %d, %ld coefficients, eigenvalues",
                            r.status, n.empty() ? 0L : (long)n[0]);
                for (double x : l)
                    std::printf(" %.9f", x);
                std::printf("\n");
                ffig.add(r);
            }
        }
        print_figures("Morvane8n", mf);
        if (!ffig.wall.empty()) {
            print_figures("comparison", ffig);
            const double wr = bench::summarize(mf.wall).median / bench::summarize(ffig.wall).median;
            std::printf("  wall ratio %.2f (median over median)\n", wr);
            char line[256];
            std::snprintf(line, sizeof line,
                          "HEADLINE P2 MODES %d, %ld coefficients: wall %.2f s vs %.2f s, ratio "
                          "%.2f (reported)",
                          modes, target, bench::summarize(mf.wall).median,
                          bench::summarize(ffig.wall).median, wr);
            headline.push_back(line);
        }
    }

    if (getloadavg(load, 3) == 3)
        std::printf("\nload average at end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    for (const std::string& h : headline)
        std::printf("%s\n", h.c_str());
    if (keep.empty()) fs::remove_all(dir);
    std::printf("%s\n", failures ? "CHECKS FAILED" : "all checks passed");
    return failures ? 1 : 0;
}

// Benchmark: the cost of mesh reconnection per time step against the step's
// matrix assembly, at about 10^5 cells.  The console program runs the unit
// square's shear flow (nodes moving with (y - 1/2, 0), an advected field, P1)
// with RECONNECT(PURGE, SWAP, INSERT, SPLIT) and the timing switch -TM; from
// the run's debug log this program reads, per cycle, the driver's
// "Timing: Reconnect ms=" line and the sum of the cycle's "Exit Build_Matrix"
// lines, and prints their medians (minimum and maximum beside) and the ratio of
// the medians, with the operations per step and the cells at the end.  The
// goal: reconnection below the step's assembly time.  With --3d the unit cube
// (one extruded layer, NGRID = 1 / H) shears with (z - 1/2, 0, 0) instead,
// with the recentring added to the operations.
//
//   bench_reconnect_shear [--3d] [--spacing H] [--end T] [--threads N] [--keep DIR] [PROGRAM]
//
// H defaults to 0.0047 (about 10^5 triangles; 0.045 with --3d, about as many
// tetrahedra), T to 0.6; PROGRAM to the built console program.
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
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/timing.h"

#ifndef MORVANE8N_PATH
#define MORVANE8N_PATH "Morvane8n"
#endif

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int run_child(const std::vector<std::string>& argv, const fs::path& dir) {
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int fo = open("child_output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fi = open("/dev/null", O_RDONLY);
        if (fo < 0 || fi < 0) _exit(126);
        dup2(fi, 0);
        dup2(fo, 1);
        dup2(fo, 2);
        std::vector<char*> a;
        for (const std::string& s : argv)
            a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) {
        std::perror("waitpid");
        std::exit(2);
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string script3d(double spacing, double end, int threads) {
    char text[1200];
    std::snprintf(text, sizeof text,
                  "TITLE 'shear'\nCOORDINATES CARTESIAN3\nSELECT\n    ORDER = 1\n    REGRID = OFF\n"
                  "    NGRID = %d\n%s"
                  "    RECONNECT(PURGE, SWAP, INSERT, SPLIT, RECENTER)\n"
                  "VARIABLES\n    xm = MOVE(x)\n    u\n"
                  "INITIAL VALUES\n    u = (x - 0.5)^2 + 2*(z - 0.5)^2\n"
                  "EQUATIONS\n    xm: dt(xm) = z - 0.5\n    u: dt(u) + (z - 0.5)*dx(u) = 0\n"
                  "EXTRUSION z = 0, 1\n"
                  "BOUNDARIES\n    REGION 1\n"
                  "        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) CLOSE\n"
                  "TIME 0 TO %g\nEND\n",
                  int(std::ceil(1 / spacing)),
                  threads > 0 ? ("    THREADS = " + std::to_string(threads) + "\n").c_str() : "",
                  end);
    return text;
}

std::string script(double spacing, double end, int threads) {
    char text[1200];
    std::snprintf(text, sizeof text,
                  "TITLE 'shear'\nSELECT\n    ORDER = 1\n    REGRID = OFF\n%s"
                  "    RECONNECT(PURGE, SWAP, INSERT, SPLIT)\n"
                  "VARIABLES\n    xm = MOVE(x)\n    u\n"
                  "INITIAL VALUES\n    u = (x - 0.5)^2 + 2*(y - 0.5)^2\n"
                  "EQUATIONS\n    xm: dt(xm) = y - 0.5\n    u: dt(u) + (y - 0.5)*dx(u) = 0\n"
                  "BOUNDARIES\n    REGION 1\n        MESH_SPACING = %g\n"
                  "        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) CLOSE\n"
                  "TIME 0 TO %g\nEND\n",
                  threads > 0 ? ("    THREADS = " + std::to_string(threads) + "\n").c_str() : "",
                  spacing, end);
    return text;
}

struct Cycle {
    double reconnect = -1, assembly = 0;
    int operations = 0;
};

} // namespace

int main(int argc, char** argv) {
    double spacing = 0, end = 0.6;
    int threads = 0;
    bool three = false;
    std::string program = MORVANE8N_PATH, keep;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--3d")
            three = true;
        else if (a == "--spacing" && i + 1 < argc)
            spacing = std::atof(argv[++i]);
        else if (a == "--end" && i + 1 < argc)
            end = std::atof(argv[++i]);
        else if (a == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else
            program = a;
    }
    const fs::path dir = keep.empty() ? fs::temp_directory_path() /
                                            ("bench_reconnect_shear_" + std::to_string(getpid()))
                                      : fs::path(keep);
    fs::create_directories(dir);
    if (spacing <= 0) spacing = three ? 0.045 : 0.0047;
    std::ofstream(dir / "shear.pde")
        << (three ? script3d(spacing, end, threads) : script(spacing, end, threads));
    const double started = bench::now();
    const int status = run_child({program, "-S", "-TM", "shear.pde"}, dir);
    const double wall = bench::now() - started;
    fs::path debug;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().filename() == "shear_debug.txt") debug = e.path();
    if (status != 0 || debug.empty()) {
        std::fprintf(stderr, "the run failed (exit %d); its output is in %s\n", status,
                     (dir / "child_output.txt").c_str());
        return 2;
    }
    // The cycles of the debug log: each "CYCLE n TIME" line opens one.
    const std::string log = slurp(debug);
    std::vector<Cycle> cycles;
    std::regex line("^(CYCLE \\d+ TIME|Exit Build_Matrix (\\d+) ms|Timing: Reconnect ms=(\\d+) "
                    "operations=(\\d+))");
    std::istringstream in(log);
    std::string text;
    int cells = 0;
    std::regex cell_count(", (\\d+) CELLS,");
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        if (text.rfind("CYCLE", 0) == 0) {
            cycles.push_back({});
            std::smatch c;
            if (std::regex_search(text, c, cell_count)) cells = std::stoi(c[1]);
        } else if (cycles.empty()) {
            continue;
        } else if (m[2].matched) {
            cycles.back().assembly += std::stod(m[2]);
        } else if (m[3].matched) {
            cycles.back().reconnect = std::stod(m[3]);
            cycles.back().operations = std::stoi(m[4]);
        }
    }
    std::vector<double> rec, asm_ms, ops;
    for (const Cycle& c : cycles)
        if (c.reconnect >= 0 && c.assembly > 0) {
            rec.push_back(c.reconnect);
            asm_ms.push_back(c.assembly);
            ops.push_back(c.operations);
        }
    if (rec.empty()) {
        std::fprintf(stderr, "no timed cycle in %s\n", debug.c_str());
        return 2;
    }
    const bench::Stats r = bench::summarize(rec), a = bench::summarize(asm_ms),
                       o = bench::summarize(ops);
    std::printf("%s shear flow, spacing %g to t = %g: %zu timed steps, %d cells at the last step, "
                "run %.1f s\n",
                three ? "3-D" : "2-D", spacing, end, rec.size(), cells, wall);
    std::printf("reconnection per step: %.1f ms (min %.1f, max %.1f), %.0f operations (min %.0f, "
                "max %.0f)\n",
                r.median, r.min, r.max, o.median, o.min, o.max);
    std::printf("assembly per step:     %.1f ms (min %.1f, max %.1f)\n", a.median, a.min, a.max);
    std::printf("ratio of the medians (reconnection / assembly): %.2f; goal: below 1\n",
                r.median / a.median);
    if (keep.empty()) fs::remove_all(dir);
    return 0;
}

// The three-dimensional grid step of two extruded domains (the unit cube, a
// block of two layers) at about 10^5 and 10^6 tetrahedra on one core, with the
// peers run side by side on the same cube as separate processes (tetgen
// -pq1.414a on a .poly of the cube's faces, gmsh -3 on a .geo with its size,
// when they are installed).  Per run: tetrahedra per second of the whole step
// (wall clock and process CPU time), seconds per phase (the front's advance,
// its relaxation and repairs, the rest: domain, surfaces and completion),
// resident bytes per tetrahedron, the least, mean and 1st-percentile least
// dihedral angle of the cells, their least and mean radius ratio (3 r / R, 1
// for the regular tetrahedron).  Medians of three runs at 10^5, one at 10^6.
// Usage: bench_mesh3d [max level 1-2 [shape 1-2 [workers]]]; the digest of
// each mesh is printed, which a change of speed alone leaves as it was.
// MESH3D_RUNS=k sets the runs per mesh, MESH3D_PEERS=0 leaves the peers out,
// MESH3D_NGRID=g replaces the grid density (for profiles and instruction counts).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <wx/init.h>

#include "bench/script_problem.h"
#include "bench/timing.h"
#include "containers/PointOps.h"
#include "fe/BasisTable.h"
#include "job/Control.h"
#include "job/GridDomain.h"
#include "mesh/CompMesh.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "runtime/RunSwitches.h"
#include "runtime/ServiceThreadVector.h"
#include "script/ParseStep.h"

namespace {

namespace fs = std::filesystem;

using bench::cpu_now;
using bench::now;
using bench::rss_bytes;
using namespace point_ops;

// The least dihedral angle (degrees) and the radius ratio 3 r / R of a tetrahedron.
void shape(const DPoint3 p[4], double& least, double& ratio) {
    least = 180;
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 4; j++) {
            int k = -1, l = -1;
            for (int m = 0; m < 4; m++)
                if (m != i && m != j) (k < 0 ? k : l) = m;
            const DPoint3 e = sub(p[j], p[i]);
            const DPoint3 u = cross(e, sub(p[k], p[i])), v = cross(e, sub(p[l], p[i]));
            const double c = dot(u, v) / std::sqrt(dot(u, u) * dot(v, v));
            least = std::min(least, std::acos(std::clamp(c, -1.0, 1.0)) * 180 / M_PI);
        }
    const DPoint3 a = sub(p[1], p[0]), b = sub(p[2], p[0]), c = sub(p[3], p[0]);
    const double V6 = std::fabs(dot(a, cross(b, c)));
    double area = 0;
    for (int f = 0; f < 4; f++) {
        const DPoint3& q0 = p[(f + 1) % 4];
        const DPoint3 n = cross(sub(p[(f + 2) % 4], q0), sub(p[(f + 3) % 4], q0));
        area += 0.5 * std::sqrt(dot(n, n));
    }
    const double r = V6 / 2 / area;
    // The circumcentre: the point equidistant from the four nodes.
    const DPoint3 centre = [&] {
        const double aa = dot(a, a), bb = dot(b, b), cc = dot(c, c);
        const DPoint3 bc = cross(b, c), ca = cross(c, a), ab = cross(a, b);
        const double d = 2 * dot(a, bc);
        return DPoint3{(aa * bc.x + bb * ca.x + cc * ab.x) / d,
                       (aa * bc.y + bb * ca.y + cc * ab.y) / d,
                       (aa * bc.z + bb * ca.z + cc * ab.z) / d};
    }();
    ratio = 3 * r / std::sqrt(dot(centre, centre));
}

struct Quality {
    int cells = 0;
    double least = 0, mean = 0, p1 = 0, rr_least = 0, rr_mean = 0;
};

Quality quality(const std::vector<DPoint3>& nodes, const std::vector<int>& tets) {
    Quality q;
    std::vector<double> angles;
    double rr_sum = 0;
    q.rr_least = 1e300;
    for (size_t t = 0; t + 3 < tets.size(); t += 4) {
        const DPoint3 p[4] = {nodes[size_t(tets[t])], nodes[size_t(tets[t + 1])],
                              nodes[size_t(tets[t + 2])], nodes[size_t(tets[t + 3])]};
        double least, ratio;
        shape(p, least, ratio);
        angles.push_back(least);
        rr_sum += ratio;
        q.rr_least = std::min(q.rr_least, ratio);
    }
    if (angles.empty()) return q;
    std::sort(angles.begin(), angles.end());
    q.cells = (int)angles.size();
    q.least = angles.front();
    double sum = 0;
    for (double x : angles)
        sum += x;
    q.mean = sum / q.cells;
    q.p1 = angles[angles.size() / 100];
    q.rr_mean = rr_sum / q.cells;
    return q;
}

struct Result {
    Quality q;
    double total = 0, cpu = 0, front = 0, relax = 0, bytes = 0;
    uint64_t digest = 0; // of the node positions and cell tables: a speed change leaves it alone
};

// FNV-1a over the bytes of a value.
void mix(uint64_t& h, const void* data, size_t size) {
    const unsigned char* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; i++)
        h = (h ^ b[i]) * 1099511628211ull;
}

// Workers of the grid step's pool (0: none, the step on one core).
int bench_workers = 0;

// The sum of the milliseconds the log's lines starting with key report.
double logged_seconds(const std::string& log, const std::string& key) {
    double ms = 0;
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
        if (at > 0 && log[at - 1] != '\n') continue;
        const size_t eq = log.find('=', at);
        if (eq != std::string::npos) ms += std::atof(log.c_str() + eq + 1);
    }
    return ms / 1000;
}

Result run(const std::string& text, const fs::path& dir) {
    Result r;
    {
        bench::ScriptProblem problem(dir, text);
        std::unique_ptr<PDEData>& pd = problem.pd;
        fs::remove(dir / "bench_initialmesh.xfr");
        // The front's timing lines go to standard error: kept in a file.
        fflush(stderr);
        const int saved = dup(2);
        const int timing = open((dir / "timing.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (timing >= 0) dup2(timing, 2);
        const long before = rss_bytes();
        std::unique_ptr<ServiceThreadVector> pool;
        if (bench_workers > 0) {
            pool =
                std::make_unique<ServiceThreadVector>(bench_workers, problem.job.job_log, nullptr);
            problem.job.pool = pool.get();
        }
        const double t0 = now(), c0 = cpu_now();
        try {
            Control::build_mesh(*pd);
        } catch (...) {
            fflush(stderr);
            dup2(saved, 2);
            throw;
        }
        r.total = now() - t0;
        r.cpu = cpu_now() - c0;
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        if (timing >= 0) close(timing);
        r.bytes = double(rss_bytes() - before);
        const CompMesh& m = *pd->mesh;
        std::vector<DPoint3> nodes(size_t(m.nnodes) + 1);
        for (int n = 1; n <= m.nnodes; n++)
            nodes[size_t(n)] = {m.pos[n].x, m.pos[n].y, m.pos[n].z};
        std::vector<int> tets;
        for (int c = 1; c <= m.ncells; c++)
            if (m.is_live_cell(c))
                for (int k = 1; k <= 4; k++)
                    tets.push_back(m.nodix(c, k));
        r.q = quality(nodes, tets);
        r.bytes /= std::max(1, r.q.cells);
        r.digest = 14695981039346656037ull;
        mix(r.digest, nodes.data(), nodes.size() * sizeof(DPoint3));
        mix(r.digest, tets.data(), tets.size() * sizeof(int));
        problem.job.pool = nullptr;
    }
    std::ifstream in(dir / "timing.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    r.front = logged_seconds(log, "LINKUP3");
    r.relax = logged_seconds(log, "RELAX_HOOKS3 TIME");
    return r;
}

// A peer run as its own process in dir: its wall time and CPU time (the
// child's), false when it could not run or failed.
bool run_peer(const fs::path& dir, const std::vector<std::string>& args, double& wall,
              double& cpu) {
    const double t0 = now();
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) != pid) return false;
    wall = now() - t0;
    cpu = use.ru_utime.tv_sec + use.ru_stime.tv_sec +
          1e-6 * double(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool installed(const char* program) {
    for (const char* d : {"/usr/bin/", "/usr/local/bin/"})
        if (access((std::string(d) + program).c_str(), X_OK) == 0) return true;
    return false;
}

// The unit cube for tetgen: its eight corners and six faces; the volume bound
// a gives about the wanted cell count (tetgen's cells average ~a / 2).
Quality tetgen_cube(const fs::path& dir, int wanted, double& wall, double& cpu) {
    {
        std::ofstream out(dir / "cube.poly");
        out << "8 3 0 0\n";
        for (int i = 0; i < 8; i++)
            out << i + 1 << ' ' << (i & 1) << ' ' << (i >> 1 & 1) << ' ' << (i >> 2 & 1) << '\n';
        out << "6 0\n";
        const int faces[6][4] = {{1, 2, 4, 3}, {5, 6, 8, 7}, {1, 2, 6, 5},
                                 {3, 4, 8, 7}, {1, 3, 7, 5}, {2, 4, 8, 6}};
        for (const auto& f : faces)
            out << "1\n4 " << f[0] << ' ' << f[1] << ' ' << f[2] << ' ' << f[3] << '\n';
        out << "0\n0\n";
    }
    char a[64];
    snprintf(a, sizeof a, "-pq1.414a%.3g", 1.95 / wanted);
    Quality q;
    if (!run_peer(dir, {"tetgen", a, "cube.poly"}, wall, cpu)) return q;
    std::ifstream nodes_in(dir / "cube.1.node"), tets_in(dir / "cube.1.ele");
    int n = 0, d = 0, at = 0, bm = 0;
    nodes_in >> n >> d >> at >> bm;
    std::vector<DPoint3> nodes(size_t(n) + 1);
    for (int i = 0; i < n; i++) {
        int k;
        DPoint3 p;
        nodes_in >> k >> p.x >> p.y >> p.z;
        for (int j = 0; j < at + bm; j++) {
            double skip;
            nodes_in >> skip;
        }
        if (k >= 0 && k <= n) nodes[size_t(k)] = p;
    }
    int t = 0, per = 0, tat = 0;
    tets_in >> t >> per >> tat;
    std::vector<int> tets;
    for (int i = 0; i < t; i++) {
        int k, v[4];
        tets_in >> k >> v[0] >> v[1] >> v[2] >> v[3];
        for (int j = 4; j < per + tat; j++) {
            double skip;
            tets_in >> skip;
        }
        tets.insert(tets.end(), v, v + 4);
    }
    return quality(nodes, tets);
}

// The unit cube for gmsh: a box with its size written into the .geo (cells
// of edge h give ~4.6 / h^3 tetrahedra); the mesh read back from its .msh 2.2.
Quality gmsh_cube(const fs::path& dir, int wanted, double& wall, double& cpu) {
    const double h = std::cbrt(4.6 / wanted);
    {
        std::ofstream out(dir / "cube.geo");
        out << "SetFactory(\"OpenCASCADE\");\nBox(1) = {0, 0, 0, 1, 1, 1};\n"
            << "Mesh.CharacteristicLengthMin = " << h << ";\nMesh.CharacteristicLengthMax = " << h
            << ";\nMesh.MshFileVersion = 2.2;\n";
    }
    Quality q;
    if (!run_peer(dir, {"gmsh", "-3", "-nt", "1", "cube.geo", "-o", "cube.msh"}, wall, cpu))
        return q;
    std::ifstream in(dir / "cube.msh");
    std::string word;
    std::vector<DPoint3> nodes;
    std::vector<int> tets;
    while (in >> word) {
        if (word == "$Nodes") {
            int n = 0;
            in >> n;
            std::vector<std::pair<int, DPoint3>> read(static_cast<size_t>(n));
            int most = 0;
            for (auto& [k, p] : read) {
                in >> k >> p.x >> p.y >> p.z;
                most = std::max(most, k);
            }
            nodes.assign(size_t(most) + 1, DPoint3{0, 0, 0});
            for (auto& [k, p] : read)
                nodes[size_t(k)] = p;
        } else if (word == "$Elements") {
            int n = 0;
            in >> n;
            std::string line;
            std::getline(in, line);
            for (int i = 0; i < n; i++) {
                std::getline(in, line);
                std::istringstream row(line);
                int k, type, tags;
                row >> k >> type >> tags;
                for (int j = 0; j < tags; j++) {
                    int skip;
                    row >> skip;
                }
                if (type != 4) continue;
                int v[4];
                row >> v[0] >> v[1] >> v[2] >> v[3];
                tets.insert(tets.end(), v, v + 4);
            }
        }
    }
    return quality(nodes, tets);
}

} // namespace

int main(int argc, char** argv) {
    wxInitializer toolkit;
    BasisTable::build();
    const int levels = argc > 1 ? std::atoi(argv[1]) : 2;
    const int only = argc > 2 ? std::atoi(argv[2]) : 0;
    bench_workers = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
    // One directory per process: runs side by side keep their own files.
    const fs::path dir =
        fs::temp_directory_path() / ("morvane_bench_mesh3d." + std::to_string(getpid()));
    fs::create_directories(dir);
    timing_switch = true; // the front's phases in the log
    struct Shape {
        const char* name;
        const char* extrusion;
        double ngrid; // NGRID for about 10^5 tetrahedra
    };
    const Shape shapes[] = {
        {"unit cube", "z = 0, 1", 26},
        {"two-layer block", "z = 0, 0.5, 1", 26},
    };
    std::string table;
    char line[600];
    snprintf(line, sizeof line, "%-16s %9s %9s %9s %7s %7s %7s %7s %6s %6s %6s %6s %6s %6s\n",
             "domain", "tets", "tet/s", "tet/cpu-s", "total", "front", "relax", "rest", "B/tet",
             "minDA", "meanDA", "p1DA", "minRR", "meanRR");
    table += line;
    for (const Shape& s : shapes)
        for (int level = only ? levels : 1; level <= levels; level++) {
            if (only && &s != &shapes[only - 1]) continue;
            const char* ngrid_env = std::getenv("MESH3D_NGRID");
            const double ngrid =
                ngrid_env ? std::atof(ngrid_env) : s.ngrid * std::pow(10.0, (level - 1) / 3.0);
            char select[64];
            snprintf(select, sizeof select, "NGRID=%d", (int)std::lround(ngrid));
            const std::string text =
                std::string("TITLE 'bench'\nCOORDINATES CARTESIAN3\nSELECT ") + select +
                " REGRID=off\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nEXTRUSION " + s.extrusion +
                "\nBOUNDARIES\nREGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n";
            const char* runs_env = std::getenv("MESH3D_RUNS");
            const int runs = runs_env ? std::max(1, std::atoi(runs_env)) : level == 1 ? 3 : 1;
            const std::vector<Result> results =
                bench::sorted_runs(runs, s.name, [&] { return run(text, dir); });
            if (results.empty()) return 1;
            const Result& r = results[results.size() / 2];
            snprintf(line, sizeof line,
                     "%-16s %9d %9.0f %9.0f %7.2f %7.2f %7.2f %7.2f %6.0f %6.2f %6.2f %6.2f %6.3f "
                     "%6.3f  [%s; tet/s %0.f-%0.f; digest %016llx]\n",
                     s.name, r.q.cells, r.q.cells / r.total, r.q.cells / r.cpu, r.total, r.front,
                     r.relax, r.total - r.front - r.relax, r.bytes, r.q.least, r.q.mean, r.q.p1,
                     r.q.rr_least, r.q.rr_mean, select,
                     results.back().q.cells / results.back().total,
                     results.front().q.cells / results.front().total, (unsigned long long)r.digest);
            table += line;
            fprintf(stderr, "%s", line);
            const char* peers_env = std::getenv("MESH3D_PEERS");
            if (&s != &shapes[0] || (peers_env && std::atoi(peers_env) == 0)) continue;
            // The peers on the same cube at the same cell count, whole processes.
            struct Peer {
                const char* name;
                Quality (*mesh)(const fs::path&, int, double&, double&);
            };
            for (const Peer& p : {Peer{"tetgen", tetgen_cube}, Peer{"gmsh", gmsh_cube}}) {
                if (!installed(p.name)) {
                    snprintf(line, sizeof line, "  %-14s not installed\n", p.name);
                    table += line;
                    continue;
                }
                double wall = 0, cpu = 0;
                const Quality q = p.mesh(dir, r.q.cells, wall, cpu);
                if (q.cells == 0)
                    snprintf(line, sizeof line, "  %-14s failed\n", p.name);
                else
                    snprintf(line, sizeof line,
                             "  %-14s %9d %9.0f %9.0f %7.2f %7s %7s %7s %6s %6.2f %6.2f %6.2f "
                             "%6.3f %6.3f\n",
                             p.name, q.cells, q.cells / wall, q.cells / cpu, wall, "", "", "", "",
                             q.least, q.mean, q.p1, q.rr_least, q.rr_mean);
                table += line;
                fprintf(stderr, "%s", line);
            }
        }
    printf("%s", table.c_str());
    printf("goal at 10^6: >= 200000 tet/s, within 2x of the rate at 10^5, least dihedral >= 12, "
           "1st percentile >= 20\n");
    fflush(stdout);
    fs::remove_all(dir);
    return 0;
}

// The two-dimensional grid step of three scripts (a unit square, a square
// with a round hole, an L-shape) at about 10^4, 10^5 and 10^6 triangles on one
// core: triangles per second of the whole step (wall clock and process CPU time), seconds per phase
// (edge layout, front, relaxation, completion), resident bytes per triangle, the least, mean and
// 1st-percentile smallest angle of the triangles and their least and mean radius ratio (2 r / R, 1
// for an equilateral triangle), and a fingerprint of the mesh (equal meshes, equal prints).
// Medians of five runs at 10^4, three above.  The headline gives the goal's figures per domain:
// triangles/s at 10^4 and 10^6 (medians, the runs' range in brackets) and their ratio; the
// table follows (also on standard error as it is measured).  Usage: bench_front2d [max level
// 1-3 [shape 1-3: that shape at that level only]].
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <time.h>

#include <wx/init.h>

#include "domain/Domain.h"
#include "bench/script_problem.h"
#include "bench/timing.h"
#include "fe/BasisTable.h"
#include "front/NodeFront2d.h"
#include "geometry/DomainContext.h"
#include "job/Control.h"
#include "job/GridDomain.h"
#include "mesh/CompMesh.h"
#include "meshgen/FrontGenerator.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "script/ParseStep.h"

namespace {

using bench::cpu_now;
using bench::now;
using bench::rss_bytes;

double front_seconds = 0, relax_seconds = 0, front_start = 0, relax_end = 0;

// The front generator of the build, timed.
class TimedGenerator : public FrontGenerator2d {
public:
    explicit TimedGenerator(CompMesh& m) : front(static_cast<PDEData*>(m.problem), m, m.domain) {}
    bool meshgen(const char* caption, int surface, const DomainContext& ctx) override {
        const double t = front_start = now();
        const bool ok = front.meshgen(caption, surface, ctx.evaluator);
        front_seconds += now() - t;
        return ok;
    }
    void relax_hooks(int method, int, const DomainContext& ctx) override {
        const double t = now();
        front.relax_hooks(method, ctx.evaluator);
        relax_end = now();
        relax_seconds += relax_end - t;
    }
    NodeFront2d front;
};

std::unique_ptr<FrontGenerator2d> make_timed(CompMesh& m) {
    return std::make_unique<TimedGenerator>(m);
}

struct Result {
    int cells = 0;
    double total = 0, cpu = 0, layout = 0, front = 0, relax = 0, completion = 0, bytes = 0;
    double least = 0, mean = 0, p1 = 0, rr_least = 0, rr_mean = 0;
    uint64_t fingerprint = 0; // of the node positions and cells, for comparing builds
};

double angle(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
    const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - a.x, vy = c.y - a.y;
    return std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy) * 180 / M_PI;
}

// FNV-1a over the bits of the live nodes' positions and the live cells' nodes, in table order.
uint64_t fingerprint(const CompMesh& m) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t n) {
        for (size_t i = 0; i < n; i++)
            h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
    };
    for (int n = 1; n <= m.nnodes; n++)
        if (m.nodeflags.elem[n] & 1) mix(&m.pos.elem[n], sizeof(DPoint3));
    for (int c = 1; c <= m.ncells; c++)
        if (m.is_live_cell(c))
            for (int k = 1; k <= 3; k++) {
                const int n = m.nodix(c, k);
                mix(&n, sizeof n);
            }
    return h;
}

void quality(const CompMesh& m, Result& r) {
    r.fingerprint = fingerprint(m);
    std::vector<double> smallest;
    double rr_sum = 0, rr_least = 1e300;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)],
                      &d = m.pos[m.nodix(c, 3)];
        smallest.push_back(std::min({angle(a, b, d), angle(b, d, a), angle(d, a, b)}));
        const double la = std::hypot(b.x - d.x, b.y - d.y), lb = std::hypot(d.x - a.x, d.y - a.y),
                     lc = std::hypot(a.x - b.x, a.y - b.y);
        const double area = 0.5 * std::fabs((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y));
        const double s = (la + lb + lc) / 2, rin = area / s, rout = la * lb * lc / (4 * area);
        const double rr = 2 * rin / rout;
        rr_sum += rr;
        rr_least = std::min(rr_least, rr);
    }
    std::sort(smallest.begin(), smallest.end());
    r.cells = (int)smallest.size();
    r.least = smallest.front();
    double sum = 0;
    for (double x : smallest)
        sum += x;
    r.mean = sum / smallest.size();
    r.p1 = smallest[smallest.size() / 100];
    r.rr_least = rr_least;
    r.rr_mean = rr_sum / smallest.size();
}

Result run(const std::string& text, const std::filesystem::path& dir) {
    Result r;
    {
        bench::ScriptProblem problem(dir, text);
        std::unique_ptr<PDEData>& pd = problem.pd;
        front_settings.compress = 1;
        front_seconds = relax_seconds = 0;
        const long before = rss_bytes();
        const double t0 = now(), c0 = cpu_now();
        make_front_generator2d = make_timed;
        Control::build_mesh(*pd);
        const double t1 = now();
        r.cpu = cpu_now() - c0;
        r.total = t1 - t0;
        r.bytes = double(rss_bytes() - before);
        r.front = front_seconds;
        r.relax = relax_seconds;
        quality(*pd->mesh, r);
        r.bytes /= r.cells;
        // The domain analysis and edge layout ran before the front; what runs
        // after the relaxation is the completion.
        r.layout = front_start - t0;
        r.completion = t1 - relax_end;
    }
    return r;
}

} // namespace

int main(int argc, char** argv) {
    wxInitializer toolkit;
    BasisTable::build();
    const int levels = argc > 1 ? std::atoi(argv[1]) : 3;
    const int only = argc > 2 ? std::atoi(argv[2]) : 0; // one shape (1-3), 0 all
    const auto dir = std::filesystem::temp_directory_path() / "morvane_bench_front2d";
    std::filesystem::create_directories(dir);
    struct Shape {
        const char* name;
        const char* boundary;
        double factor; // NGRID for 10^4 triangles
    };
    const Shape shapes[] = {
        {"unit square", "REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n", 66},
        {"square with hole",
         "REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
         "EXCLUDE 'hole' START(0.75,0.5) ARC(CENTER=0.5,0.5) ANGLE=360\n",
         70},
        {"L-shape",
         "REGION 1 START(0,0) LINE TO (2,0) TO (2,1) TO (1,1) TO (1,2) TO (0,2) TO CLOSE\n", 76},
    };
    // The table is printed under the headline: the goal's figures, known at the end.
    std::string table;
    char line[512];
    snprintf(line, sizeof line, "%-17s %9s %10s %10s %7s %7s %7s %7s %7s %6s %6s %6s %6s %6s\n",
             "domain", "triangles", "tri/s", "tri/cpu-s", "total", "layout", "front", "relax",
             "compl", "B/tri", "minA", "meanA", "p1A", "minRR");
    table += line;
    struct Rate {
        int cells = 0;
        double median = 0, least = 0, most = 0;
    };
    std::vector<std::pair<Rate, Rate>> rates(std::size(shapes)); // at 10^4 and 10^6
    for (const Shape& s : shapes)
        for (int level = only ? levels : 1; level <= levels; level++) {
            if (only && &s != &shapes[only - 1]) continue;
            const double ngrid = s.factor * std::pow(std::sqrt(10.0), level - 1);
            char select[64];
            snprintf(select, sizeof select, "NGRID=%d", (int)std::lround(ngrid));
            const std::string text = std::string("TITLE 'bench'\nSELECT ") + select +
                                     "\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n" +
                                     s.boundary + "END\n";
            const int runs = level == 1 ? 5 : 3;
            const std::vector<Result> results =
                bench::sorted_runs(runs, s.name, [&] { return run(text, dir); });
            if (results.empty()) return 1;
            const Result& r = results[results.size() / 2];
            snprintf(
                line, sizeof line,
                "%-17s %9d %10.0f %10.0f %7.3f %7.3f %7.3f %7.3f %7.3f %6.0f %6.2f %6.2f %6.2f "
                "%6.3f (mean RR %.3f, mesh %016llx)\n",
                s.name, r.cells, r.cells / r.total, r.cells / r.cpu, r.total, r.layout, r.front,
                r.relax, r.completion, r.bytes, r.least, r.mean, r.p1, r.rr_least, r.rr_mean,
                (unsigned long long)r.fingerprint);
            table += line;
            fprintf(stderr, "%s", line); // progress
            if (level == 1 || level == 3) {
                Rate& rate = level == 1 ? rates[size_t(&s - shapes)].first
                                        : rates[size_t(&s - shapes)].second;
                rate.cells = r.cells;
                rate.median = r.cells / r.total;
                rate.least = results.back().cells / results.back().total;
                rate.most = results.front().cells / results.front().total;
            }
        }
    // The goal: 300k triangles/s or more at 10^6 triangles on one core, within
    // 2x of the rate at 10^4 (medians, the range of the runs in brackets).
    for (size_t i = 0; i < std::size(shapes); i++) {
        const Rate &a = rates[i].first, &b = rates[i].second;
        if (a.cells == 0 && b.cells == 0) continue;
        printf("goal %-17s", shapes[i].name);
        if (a.cells) printf(" %7d: %6.0f tri/s [%6.0f-%6.0f]", a.cells, a.median, a.least, a.most);
        if (b.cells) printf(" %7d: %6.0f tri/s [%6.0f-%6.0f]", b.cells, b.median, b.least, b.most);
        if (a.cells && b.cells)
            printf("  ratio %.2f  (>= 300000 at 10^6: %s; within 2x: %s)", a.median / b.median,
                   b.median >= 300000 ? "met" : "NOT met",
                   a.median <= 2 * b.median ? "met" : "NOT met");
        printf("\n");
    }
    printf("%s", table.c_str());
    fflush(stdout);
    std::filesystem::remove_all(dir);
    return 0;
}

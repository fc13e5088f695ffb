// Data export of a field on about 10^6 nodes: the legacy VTK file of an n x n
// node triangulation of the unit square, the netCDF classic file of an n x n
// grid (floats and doubles) and the TecPlot file of the same triangulation,
// in MB of file per second (medians with their ranges). The files are written
// into the folder and removed (kept with a third argument "keep"). bench/data_export_meshio.py
// writes the same data with meshio and the netCDF4 module, for comparison.
//   bench_data_export [n=1000] [folder=/tmp] [keep]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/timing.h"
#include "plots/NetcdfWriter.h"
#include "plots/PlotMesh.h"
#include "plots/TecplotWriter.h"
#include "plots/VtkWriter.h"

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::filesystem::path folder = argc > 2 ? argv[2] : "/tmp";
    const bool keep = argc > 3 && std::string(argv[3]) == "keep";
    auto done = [keep](const std::filesystem::path& p) {
        if (!keep) std::filesystem::remove(p);
    };
    if (n < 2) {
        std::fprintf(stderr, "n must be at least 2 (got %d)\n", n);
        return 2;
    }
    PlotMesh m(nullptr, 2, nullptr);
    const double h = 1.0 / (n - 1);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            m.new_node({i * h, j * h, 0}, 0);
    for (int j = 0; j + 1 < n; j++)
        for (int i = 0; i + 1 < n; i++) {
            const int a = j * n + i + 1, b = a + 1, c = a + n, d = c + 1;
            m.cellmat[m.new_triangle(a, b, d, 1)] = 1;
            m.cellmat[m.new_triangle(a, d, c, 1)] = 1;
        }
    std::printf("%d nodes, %d triangles\n", m.nnodes, m.ncells);
    auto mb = [](const std::filesystem::path& p) {
        return double(std::filesystem::file_size(p)) / 1e6;
    };
    auto field = [&](int, int node, int, double out[3]) {
        const DPoint3& p = m.pos[node];
        out[0] = p.x * p.x + p.y;
    };

    const std::filesystem::path vtk = folder / "bench_export.vtk";
    VtkOptions vo;
    vo.version = "bench";
    vo.script = "bench.pde";
    vo.title = "square";
    auto write_vtk_file = [&] {
        if (!write_vtk(vtk.string(), m, vo, {{"u", false}}, field)) std::abort();
    };
    write_vtk_file();
    const double vtk_mb = mb(vtk);
    std::printf("VTK      %7.1f MB  %s MB/s\n", vtk_mb,
                bench::text(bench::repeat(write_vtk_file).rate(vtk_mb), "%.1f").c_str());
    done(vtk);

    const std::filesystem::path tec = folder / "bench_export.tec";
    auto write_tec_file = [&] {
        if (!write_tecplot(tec.string(), m, {}, {{"u"}}, [&](int, int node, int, const DPoint3&) {
                const DPoint3& p = m.pos[node];
                return p.x * p.x + p.y;
            }))
            std::abort();
    };
    write_tec_file();
    const double tec_mb = mb(tec);
    std::printf("TecPlot  %7.1f MB  %s MB/s\n", tec_mb,
                bench::text(bench::repeat(write_tec_file).rate(tec_mb), "%.1f").c_str());
    done(tec);

    const std::filesystem::path cdf = folder / "bench_export.cdf";
    for (bool doubles : {false, true}) {
        CdfOptions co;
        co.title = "square";
        co.doubles = doubles;
        CdfGrid g;
        g.low = {0, 0, 0};
        g.high = {1, 1, 0};
        g.count[0] = g.count[1] = n;
        auto write_cdf_file = [&] {
            CdfExport out;
            if (!out.open(cdf.string(), co, g, {{"u"}}) ||
                !out.write(0, [](int, const DPoint3& p, double& v) {
                    v = p.x * p.x + p.y;
                    return true;
                }))
                std::abort();
            out.close();
        };
        write_cdf_file();
        const double cdf_mb = mb(cdf);
        std::printf("netCDF %s %6.1f MB  %s MB/s\n", doubles ? "f8" : "f4", cdf_mb,
                    bench::text(bench::repeat(write_cdf_file).rate(cdf_mb), "%.1f").c_str());
    }
    done(cdf);
    return 0;
}

#include "plots/VtkWriter.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "plots/PlotMesh.h"

namespace {

// 1e37 as a 32-bit float.
constexpr double vtk_limit = 9.999999933815813e36;

double clamp(double v) {
    return v > vtk_limit ? vtk_limit : v < -vtk_limit ? -vtk_limit : v;
}

// Blanks in a data name would end the name for a reader.
std::string data_name(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c == ' ' || c == '\t') c = '_';
    return out.empty() ? std::string("_") : out;
}

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

} // namespace

bool write_vtk(const std::string& path, const PlotMesh& m, const VtkOptions& o,
               const std::vector<VtkField>& fields, const VtkValue& value) {
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), o.append ? "a" : "w"));
    if (!file) return false;
    FILE* f = file.get();
    if (!o.append) {
        std::string line = o.version + " " + o.script + " " + o.title + "\"";
        if (line.size() > 255) line.resize(255); // the legacy format's title limit
        fprintf(f, "# vtk DataFile Version 3.0\n%s\nASCII\n", line.c_str());
    }
    int materials = o.materials;
    for (int c = 1; c <= m.ncells; c++)
        if (m.is_live_cell(c) && m.cellmat.elem[c] > materials) materials = m.cellmat.elem[c];
    // Point numbers per material and node (0: not in that material), and the
    // cell of that material each point is evaluated in.
    const int N = m.nnodes;
    const size_t slots = size_t(materials + 1) * size_t(N + 1);
    std::unique_ptr<int32_t[]> point(new int32_t[slots]()), cell_of(new int32_t[slots]());
    auto slot = [&](int mat, int n) { return size_t(mat) * size_t(N + 1) + size_t(n); };
    int points = 0;
    for (int mat = 1; mat <= materials; mat++)
        for (int n = 1; n <= N; n++) {
            if (!m.is_live_node(n)) continue;
            const LVector& around = m.nodecells[n];
            for (int i = 1; i <= around.length(); i++) {
                const int c = around.elem[i];
                if (m.is_live_cell(c) && m.cellmat.elem[c] == mat) {
                    point[slot(mat, n)] = ++points;
                    cell_of[slot(mat, n)] = c;
                    break;
                }
            }
        }
    const double small = o.cutoff * o.size_scale;
    auto coord = [&](double v) {
        v = clamp(v);
        return double(float(std::fabs(v) < small ? 0.0 : v));
    };
    fprintf(f, "DATASET UNSTRUCTURED_GRID\nPOINTS %d float\n", points);
    for (int mat = 1; mat <= materials; mat++)
        for (int n = 1; n <= N; n++)
            if (point[slot(mat, n)]) {
                const DPoint3& p = m.pos.elem[n];
                fprintf(f, " %g %g %g\n", coord(p.x), coord(p.y), coord(p.z));
            }
    const int per = m.dim + 1;
    int cells = 0;
    for (int c = 1; c <= m.ncells; c++)
        cells += m.is_live_cell(c);
    fprintf(f, "CELLS %d %d\n", cells, cells * (per + 1));
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        const int mat = m.cellmat.elem[c];
        fprintf(f, " %d", per);
        for (int k = 1; k <= per; k++)
            fprintf(f, " %d", point[slot(mat, m.nodix(c, k))] - 1);
        fprintf(f, "\n");
    }
    const int type = m.dim == 1 ? 3 : m.dim == 2 ? 5 : 10;
    fprintf(f, "CELL_TYPES %d\n", cells);
    for (int i = 1; i <= cells; i++) {
        fprintf(f, " %d", type);
        if (i % 10 == 0) fprintf(f, "\n");
    }
    fprintf(f, "\n");
    fprintf(f, "POINT_DATA %d\n", points);
    for (size_t e = 0; e < fields.size(); e++) {
        const VtkField& fd = fields[e];
        const std::string name = data_name(fd.name);
        if (fd.vector)
            fprintf(f, "VECTORS %s float\n", name.c_str());
        else
            fprintf(f, "SCALARS %s float\nLOOKUP_TABLE default\n", name.c_str());
        double largest = 0;
        auto cut = [&](double v) {
            v = clamp(v);
            if (std::fabs(v) > largest) largest = std::fabs(v);
            return double(float(std::fabs(v) < o.cutoff * largest ? 0.0 : v));
        };
        for (int mat = 1; mat <= materials; mat++) {
            int written = 0;
            for (int n = 1; n <= N; n++) {
                const size_t at = slot(mat, n);
                if (!point[at]) continue;
                double v[3] = {0, 0, 0};
                value(int(e), n, cell_of[at], v);
                ++written;
                if (fd.vector) {
                    fprintf(f, " %g %g %g  ", cut(v[0]), cut(v[1]), cut(v[2]));
                    if (written % 5 == 0) fprintf(f, "\n");
                } else {
                    fprintf(f, " %g", cut(v[0]));
                    if (written % 10 == 0) fprintf(f, "\n");
                }
            }
            fprintf(f, "\n");
        }
    }
    fprintf(f, "CELL_DATA %d\nSCALARS material int\nLOOKUP_TABLE default\n", cells);
    int i = 0;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        fprintf(f, " %d", m.cellmat.elem[c]);
        if (++i % 10 == 0) fprintf(f, "\n");
    }
    fprintf(f, "\n");
    return fflush(f) == 0 && !ferror(f);
}

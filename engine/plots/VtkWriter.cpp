#include "plots/VtkWriter.h"

#include <cmath>
#include <memory>

#include "export/ExportStream.h"
#include "plots/PlotMesh.h"
#include "runtime/ExecError.h"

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

} // namespace

bool write_vtk(const std::string& path, const PlotMesh& m, const VtkOptions& o,
               const std::vector<VtkField>& fields, const VtkValue& value) {
    // A cell without a material would have no points to name.
    int materials = o.materials;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        if (m.cellmat.elem[c] <= 0) Exec_Error("Zero material index");
        if (m.cellmat.elem[c] > materials) materials = m.cellmat.elem[c];
    }
    ExportStream f;
    if (!f.open(path.c_str(), o.append)) return false;
    if (!o.append) {
        std::string line = o.version + " " + o.script + " " + o.title + "\"";
        if (line.size() > 255) line.resize(255); // the legacy format's title limit
        f.put("# vtk DataFile Version 3.0\n");
        f.put(line.data(), line.size());
        f.put("\nASCII\n");
    }
    auto num = [&f](long long v) {
        f.put(' ');
        f.put_int(v);
    };
    auto real = [&f](double v) {
        f.put(' ');
        f.put_g(v);
    };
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
    f.put("DATASET UNSTRUCTURED_GRID\nPOINTS");
    num(points);
    f.put(" float\n");
    for (int mat = 1; mat <= materials; mat++)
        for (int n = 1; n <= N; n++)
            if (point[slot(mat, n)]) {
                const DPoint3& p = m.pos.elem[n];
                real(coord(p.x));
                real(coord(p.y));
                real(coord(p.z));
                f.put('\n');
            }
    const int per = m.dim + 1;
    int cells = 0;
    for (int c = 1; c <= m.ncells; c++)
        cells += m.is_live_cell(c);
    f.put("CELLS");
    num(cells);
    num(cells * (per + 1));
    f.put('\n');
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        const int mat = m.cellmat.elem[c];
        num(per);
        for (int k = 1; k <= per; k++)
            num(point[slot(mat, m.nodix(c, k))] - 1);
        f.put('\n');
    }
    const int type = m.dim == 1 ? 3 : m.dim == 2 ? 5 : 10;
    f.put("CELL_TYPES");
    num(cells);
    f.put('\n');
    for (int i = 1; i <= cells; i++) {
        num(type);
        if (i % 10 == 0) f.put('\n');
    }
    f.put("\nPOINT_DATA");
    num(points);
    f.put('\n');
    for (size_t e = 0; e < fields.size(); e++) {
        const VtkField& fd = fields[e];
        const std::string name = data_name(fd.name);
        f.put(fd.vector ? "VECTORS " : "SCALARS ");
        f.put(name.data(), name.size());
        f.put(fd.vector ? " float\n" : " float\nLOOKUP_TABLE default\n");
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
                    real(cut(v[0]));
                    real(cut(v[1]));
                    real(cut(v[2]));
                    f.put("  ", 2);
                    if (written % 5 == 0) f.put('\n');
                } else {
                    real(cut(v[0]));
                    if (written % 10 == 0) f.put('\n');
                }
            }
            f.put('\n');
        }
    }
    f.put("CELL_DATA");
    num(cells);
    f.put("\nSCALARS material int\nLOOKUP_TABLE default\n");
    int i = 0;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        num(m.cellmat.elem[c]);
        if (++i % 10 == 0) f.put('\n');
    }
    f.put('\n');
    return f.close();
}

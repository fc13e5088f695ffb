/*
 * Writes a plot mesh as a legacy ASCII VTK dataset in which a live node has one point for each
 * material among its live cells. Points are gathered node by node and then numbered by a counting
 * sort on the material: order maps a point number to its gathered entry, and number is the
 * inverse. Coordinates and field values are written through order while cells find their corners
 * through point_of, so the sections agree. The connectivity and material sections both walk the
 * live cells in ascending order, which is what pairs them up.
 */
#include "plots/VtkWriter.h"

#include <cmath>
#include <vector>

#include "export/ExportStream.h"
#include "plots/PlotMesh.h"

namespace {

// 1e37 as a 32-bit float.
constexpr double vtk_limit = 9.999999933815813e36;

// Keeps v within the range of a float, infinities included, so that the later casts cannot
// overflow: 1e40 becomes vtk_limit and -1e40 its negative.
double clamp(double v) {
    return v > vtk_limit ? vtk_limit : v < -vtk_limit ? -vtk_limit : v;
}

// Blanks in a data name would end the name for a reader.
std::string data_name(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c == ' ' || c == '\t') c = '_';
    // An empty name would leave the SCALARS or VECTORS line one word short, hence the underscore.
    return out.empty() ? std::string("_") : out;
}

} // namespace

bool write_vtk(const std::string& path, const PlotMesh& m, const VtkOptions& o,
               const std::vector<VtkField>& fields, const VtkValue& value, std::string* error) {
    // A cell without a material would have no points to name.
    const int materials = m.material_count(o.materials);
    ExportStream f;
    auto failed = [&] {
        if (error) *error = f.error();
        return false;
    };
    if (!f.open(path.c_str(), o.append)) return failed();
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
    // One point per node and material around it, with the first cell of that
    // material it is evaluated in; points are numbered material by material,
    // node by node. Each node's points sit together (node_first) for the
    // cells' lookups; order lists them in point order, material m's from
    // mat_first[m].
    struct NodePoint {
        int32_t mat, node, cell;
    };
    const int N = m.nnodes;
    std::vector<NodePoint> around_points;
    std::vector<int32_t> node_first(size_t(N) + 2, 0);
    for (int n = 1; n <= N; n++) {
        // Set before the test for a dead node, so that such a node gets an empty range and the
        // previous node's range still ends correctly.
        node_first[size_t(n)] = int32_t(around_points.size());
        if (!m.is_live_node(n)) continue;
        const LVector& around = m.nodecells[n];
        for (int i = 1; i <= around.length(); i++) {
            const int c = around.elem[i];
            if (!m.is_live_cell(c)) continue;
            const int mat = m.cellmat.elem[c];
            bool seen = false;
            // Searches only the points of this node. Live cells of materials 1, 1 and 2 around it
            // give two points, evaluated in the first and the third cell.
            for (size_t k = size_t(node_first[size_t(n)]); k < around_points.size() && !seen; k++)
                seen = around_points[k].mat == mat;
            if (!seen) around_points.push_back({mat, n, c});
        }
    }
    node_first[size_t(N) + 1] = int32_t(around_points.size());
    const int points = int(around_points.size());
    std::vector<int32_t> mat_first(size_t(materials) + 2, 0), order(around_points.size());
    std::vector<int32_t> number(around_points.size());
    // Each count goes one slot above its material so that the running sum turns counts into
    // starts. Three points of material 1 and two of material 2 give mat_first[1] = 0, mat_first[2]
    // = 3 and mat_first[3] = 5, the last being the end of material 2.
    for (const NodePoint& q : around_points)
        ++mat_first[size_t(q.mat) + 1];
    for (int mat = 1; mat <= materials + 1; mat++)
        mat_first[size_t(mat)] += mat_first[size_t(mat) - 1];
    {
        // The starts are advanced in a copy because mat_first is needed again for the field
        // values. Taking the points in gathered order keeps nodes ascending within a material.
        std::vector<int32_t> next(mat_first.begin(), mat_first.end());
        for (size_t k = 0; k < around_points.size(); k++) {
            const int32_t at = next[size_t(around_points[k].mat)]++;
            order[size_t(at)] = int32_t(k);
            number[k] = at; // 0-based point number
        }
    }
    // Scans the points of one node, at most one per material. A corner of a live cell is found as
    // long as nodecells lists that cell at the node; otherwise the result is -1.
    auto point_of = [&](int mat, int n) {
        for (int32_t k = node_first[size_t(n)]; k < node_first[size_t(n) + 1]; k++)
            if (around_points[size_t(k)].mat == mat) return number[size_t(k)];
        return int32_t(-1);
    };
    // With cutoff 1e-6 and size 100, coordinates smaller than 1e-4 in magnitude are written as 0.
    const double small = o.cutoff * o.size_scale;
    auto coord = [&](double v) {
        v = clamp(v);
        return double(float(std::fabs(v) < small ? 0.0 : v));
    };
    f.put("DATASET UNSTRUCTURED_GRID\nPOINTS");
    num(points);
    f.put(" float\n");
    for (int32_t k : order) {
        const DPoint3& p = m.pos.elem[around_points[size_t(k)].node];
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
    // The format wants the total of integers in the list: the corner count plus the corners of
    // each cell, so 10 triangles give 40.
    num(cells * (per + 1));
    f.put('\n');
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        const int mat = m.cellmat.elem[c];
        num(per);
        for (int k = 1; k <= per; k++)
            num(point_of(mat, m.nodix(c, k)));
        f.put('\n');
    }
    // VTK's cell type codes: 3 is a line, 5 a triangle, 10 a tetrahedron.
    const int type = m.dim == 1 ? 3 : m.dim == 2 ? 5 : 10;
    f.put("CELL_TYPES");
    num(cells);
    f.put('\n');
    for (int i = 1; i <= cells; i++) {
        num(type);
        if (i % 10 == 0) f.put('\n');
    }
    // The leading line end closes a row of types that stopped short of ten.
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
        // The threshold follows the largest magnitude met so far in this field, over all
        // components and materials, the current value included. With cutoff 1e-6, 0.0004 becomes 0
        // after a 500 but is kept if it comes before it. Changing the order of the points can
        // therefore change the output.
        auto cut = [&](double v) {
            v = clamp(v);
            if (std::fabs(v) > largest) largest = std::fabs(v);
            return double(float(std::fabs(v) < o.cutoff * largest ? 0.0 : v));
        };
        for (int mat = 1; mat <= materials; mat++) {
            int written = 0;
            for (int32_t at = mat_first[size_t(mat)]; at < mat_first[size_t(mat) + 1]; at++) {
                const NodePoint& q = around_points[size_t(order[size_t(at)])];
                // Zeroed for each point, so a component the callback leaves unset is written as 0
                // and not as the previous point's value.
                double v[3] = {0, 0, 0};
                value(int(e), q.node, q.cell, v);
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
    // Must visit the same cells in the same order as the CELLS loop, since values are matched to
    // cells by position alone.
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        num(m.cellmat.elem[c]);
        if (++i % 10 == 0) f.put('\n');
    }
    f.put('\n');
    return f.close() || failed();
}

// Plot meshes table for table: every table of the plot meshes of a few selections
// (quadratic and cubic cells, refined to a grid count, a region list, a window, a
// curved boundary) against digests recorded before the cut's tables were grown in
// bulk, and a second validation of the same domain (its old plot mesh's storage
// reused) against the first.
#include <gtest/gtest.h>

#include <string>

#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "support/Golden.h"
#include "support/PlotMeshScript.h"

namespace {

template <class V> void add_vec(Digest& d, const V& v) {
    d.add(int64_t(v.length()));
    for (int i = 1; i <= v.length(); i++)
        d.add(int64_t(v.elem[i]));
}

template <class M> void add_mat(Digest& d, const M& m, int cols) {
    d.add(int64_t(m.rows));
    for (int i = 1; i <= m.rows; i++)
        for (int k = 1; k <= cols; k++)
            d.add(int64_t(m(i, k)));
}

void add_points(Digest& d, const DPoint3Vector& v) {
    d.add(int64_t(v.length()));
    for (int i = 1; i <= v.length(); i++) {
        d.add(v.elem[i].x);
        d.add(v.elem[i].y);
        d.add(v.elem[i].z);
    }
}

Digest digest(const PlotBase& b) {
    const PlotMesh& p = *b.plot_mesh;
    Digest d;
    for (int x : {p.ncells, p.nnodes, p.nsides, p.deadcells, p.deadnodes, p.deadsides,
                  int(p.validsides), int(p.validnabors), p.vertices, p.materials})
        d.add(int64_t(x));
    add_mat(d, p.nodix, p.vertices);
    add_mat(d, p.nabor, p.vertices);
    add_vec(d, p.cellflags);
    add_vec(d, p.cellreg);
    add_vec(d, p.cellmat);
    add_vec(d, p.REFCELL);
    add_vec(d, p.refside);
    add_points(d, p.pos);
    add_points(d, p.REFPOS);
    add_vec(d, p.nodeflags);
    add_vec(d, p.nodekind);
    add_vec(d, p.nbdid);
    d.add(int64_t(p.nodecells.length()));
    for (int n = 1; n <= p.nodecells.length(); n++)
        add_vec(d, p.nodecells[n]);
    if (p.validsides) {
        add_mat(d, p.sidix, p.vertices);
        add_mat(d, p.sidecells, 2);
        add_vec(d, p.sideflags);
        add_vec(d, p.sidekind);
        add_vec(d, p.sbdid);
    }
    for (int i = 0; i < 4; i++)
        d.add(b.data_rect[i]);
    for (int i = 0; i < 4; i++)
        d.add(int64_t(b.corner_plot_cells[i]));
    return d;
}

const char* const disk = R"(TITLE 'disk'
SELECT
  NGRID = 4
  ORDER = 2
VARIABLES
  u
EQUATIONS
  div(grad(u)) + 1 = 0
BOUNDARIES
  REGION 1
    START(1,0) VALUE(u) = 0 ARC(CENTER = 0,0) ANGLE = 360
PLOTS
  CONTOUR(u)
END
)";

struct Case {
    const char* key;
    std::string script;
    int grid; // the grid count; -1: the plot's own
};

} // namespace

TEST_F(PlotMeshScript, PlotMeshTablesAsRecordedAndOnRevalidation) {
    GoldenTable golden("plot_meshes");
    const Case cases[] = {
        {"quadratic", square_script("  CONTOUR(u)\n", "  ORDER = 2\n"), 0},
        {"quadratic_grid", square_script("  CONTOUR(u)\n", "  ORDER = 2\n"), 25},
        {"cubic", square_script("  CONTOUR(u)\n"), 0},
        {"cubic_grid", square_script("  CONTOUR(u)\n"), 20},
        {"region", two_squares, -1},
        {"zoom", square_script("  CONTOUR(u) ZOOM(0.25, 0.3, 0.5, 0.4)\n", "  ORDER = 2\n"), -1},
        {"curved", disk, 0},
        {"curved_grid", disk, 30},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        prepare(k.script);
        PlotBase& b = *plot(1).base;
        if (k.grid >= 0) b.points[0] = k.grid;
        ASSERT_TRUE(validate(1));
        const Digest first = digest(b);
        golden.check(k.key, first);
        b.valid = 0;
        ASSERT_TRUE(validate(1));
        EXPECT_EQ(digest(b).h, first.h) << "revalidation";
    }
}

// Transfer files written and read back: the mesh tables entry for entry, the
// coefficients to the written digits, the domain tables, the field values at
// points, and the three formats.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "support/TempDirTest.h"
#include "support/TransferFixtures.h"
#include "text/AtomicFile.h"

namespace {

// Writes meshes and solutions with the transfer writer, reads the text back and compares the
// result with the original. write_random supplies a mesh with random coefficients and returns the
// text, so a test can check both the layout of the file and the tables read from it.
// expect_same_tables and expect_coefficients then compare the two sides, allowing for digits lost
// in writing. Other tests evaluate the fields read at points, or look for exact lines in the text.
// Mesh tables count from 1 and the vectors of a Transfer from 0, so many comparisons shift the
// index by one.
struct RoundTrip : TempDirTest {
    // Writes the mesh with one field of random coefficients and a global, reads
    // the file back into t.
    std::string write_random(CompMesh& m, Transfer& t, DVector& coefs, int format = 8,
                             const Domain* dom = nullptr) {
        // A fixed seed gives the same coefficients on each run, so a failure can be repeated.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-1e3, 1e3);
        coefs.resize(m.meshdof, m.meshdof);
        // The factor runs from 1e-4 (g = 9) to 1e4 (g = 8), which mixes tiny and huge coefficients
        // in one file and tries both short and exponent forms of the number text.
        for (int g = 1; g <= m.meshdof; g++)
            coefs.elem[g] = u(rng) * std::pow(10.0, double(g % 9) - 4);
        CoefficientFields fields;
        // The row is a pointer to the caller's vector, which must keep its size and stay alive
        // until the text is written.
        fields.rows.push_back(&coefs);
        TransferContent ct;
        ct.format = format;
        ct.domain = dom;
        ct.ngrid = 7;
        // "flux+1" is not a plain name, so it has to be quoted in the file. Being a global, it
        // carries its value here instead of coefficients.
        ct.variables = {{"u", true, 0}, {"flux+1", false, -2.5e-7}};
        ct.controls = {{0.25, {1, 0, 0, 0}}, {1.5e-3, {0, 2, 0, 0}}};
        const std::string text = written_text(dir.string(), ct, m, &fields);
        // EXPECT and not ASSERT, because a fatal check needs a function that returns void and this
        // one returns the text.
        EXPECT_TRUE(t.read_text(text, "square.xfr")) << t.error_text;
        return text;
    }
};

// The value of the text a real is written with (R12, or R12f when full).
double written(double x, bool full = false) {
    // Gives the double a reader should get after x was rounded to 12 digits: 1/3 comes back as
    // 0.333333333333. Comparing against this value permits exact equality where the original x
    // would differ.
    BString s;
    return std::strtod(s.format_double(x, 12, true, full), nullptr);
}

// The order of the arguments matters: a is the mesh that was written, b the one read. Real values
// of a pass through written() first and those of b do not. The counts are fatal checks, as the
// loops index b by the counts of a.
void expect_same_tables(const CompMesh& a, const CompMesh& b) {
    ASSERT_EQ(a.dim, b.dim);
    EXPECT_EQ(a.ubasis->id, b.ubasis->id);
    EXPECT_EQ(a.xbasis->id, b.xbasis->id);
    ASSERT_EQ(a.nnodes, b.nnodes);
    ASSERT_EQ(a.ncells, b.ncells);
    ASSERT_EQ(a.nsides, b.nsides);
    ASSERT_EQ(a.nlegs, b.nlegs);
    EXPECT_EQ(a.meshdof, b.meshdof);
    // A failed ASSERT in here leaves just this lambda, so the remaining tables are still compared.
    auto same_lists = [](const LVector2& x, const LVector2& y, int n, const char* what) {
        ASSERT_EQ(x.length(), y.length()) << what;
        for (int j = 1; j <= x.length(); j++)
            for (int e = 1; e <= n; e++)
                ASSERT_EQ(x[j].elem[e], y[j].elem[e]) << what << " " << j << "," << e;
    };
    for (int i = 1; i <= a.nnodes; i++) {
        EXPECT_EQ(written(a.pos.elem[i].x), b.pos.elem[i].x) << i;
        // The coordinates beyond the mesh's dimension are not compared.
        if (a.dim > 1) {
            EXPECT_EQ(written(a.pos.elem[i].y), b.pos.elem[i].y) << i;
        }
        if (a.dim > 2) {
            EXPECT_EQ(written(a.pos.elem[i].z), b.pos.elem[i].z) << i;
        }
        EXPECT_EQ(a.nodekind.elem[i], b.nodekind.elem[i]) << i;
        EXPECT_EQ(a.nbdid.elem[i], b.nbdid.elem[i]) << i;
    }
    same_lists(a.nodecoflist, b.nodecoflist, a.nnodes, "nodecoflist");
    for (int s = 1; s <= a.nsides; s++) {
        EXPECT_EQ(a.sideflags.elem[s], b.sideflags.elem[s]) << s;
        EXPECT_EQ(a.sidekind.elem[s], b.sidekind.elem[s]) << s;
        EXPECT_EQ(a.sbdid.elem[s], b.sbdid.elem[s]) << s;
        // Bulges are compared for curved 2D meshes, and they use the fuller number format, hence
        // the second argument to written().
        if (a.dim == 2 && a.curved) {
            EXPECT_EQ(written(a.bulge.elem[s].x, true), b.bulge.elem[s].x) << s;
            EXPECT_EQ(written(a.bulge.elem[s].y, true), b.bulge.elem[s].y) << s;
        }
        // The reference nodes, like the side images below, are compared only when the original
        // mesh says it keeps them.
        if (a.validsiderefs) {
            EXPECT_EQ(a.srefnode.elem[s], b.srefnode.elem[s]) << s;
        }
        if (a.keepsideimage) {
            EXPECT_EQ(a.sideimage.elem[s], b.sideimage.elem[s]) << s;
        }
        // Both cells of a side must come back in the same order, not merely as the same pair.
        for (int k = 1; k <= 2; k++)
            EXPECT_EQ(a.sidecells(s, k), b.sidecells(s, k)) << s;
    }
    same_lists(a.sidecoflist, b.sidecoflist, a.nsides, "sidecoflist");
    for (int l = 1; l <= a.nlegs; l++) {
        EXPECT_EQ(a.legflags.elem[l], b.legflags.elem[l]) << l;
        EXPECT_EQ(a.legkind.elem[l], b.legkind.elem[l]) << l;
        EXPECT_EQ(a.lbdid.elem[l], b.lbdid.elem[l]) << l;
        // Only the number of cells around a leg is compared, not which cells they are or their
        // order.
        EXPECT_EQ(a.legcells[l].length(), b.legcells[l].length()) << l;
    }
    same_lists(a.legcoflist, b.legcoflist, a.nlegs, "legcoflist");
    for (int c = 1; c <= a.ncells; c++) {
        // The mask 0x13 compares bits 0, 1 and 4; the other flag bits may differ after reading.
        EXPECT_EQ(a.cellflags.elem[c] & 0x13, b.cellflags.elem[c] & 0x13) << c;
        EXPECT_EQ(a.cellreg.elem[c], b.cellreg.elem[c]) << c;
        EXPECT_EQ(a.cellmat.elem[c], b.cellmat.elem[c]) << c;
        for (int k = 1; k <= a.vertices; k++) {
            EXPECT_EQ(a.nodix(c, k), b.nodix(c, k)) << c;
            EXPECT_EQ(a.nabor(c, k), b.nabor(c, k)) << c;
            // The 1D files state 0 sides per cell, so there are no side links to compare.
            if (a.dim >= 2) {
                EXPECT_EQ(a.sidix(c, k), b.sidix(c, k)) << c;
            }
        }
        if (a.dim == 3) {
            // A tetrahedron has six edges, one leg link for each.
            for (int k = 1; k <= 6; k++)
                EXPECT_EQ(a.legix(c, k), b.legix(c, k)) << c;
        }
    }
    same_lists(a.cellcoflist, b.cellcoflist, a.ncells, "cellcoflist");
    // The low twelve bits of the flags must survive; higher bits are not compared.
    for (int g = 1; g <= a.meshdof; g++)
        ASSERT_EQ(a.ucofflags.elem[g] & 0xFFF, b.ucofflags.elem[g] & 0xFFF) << g;
}

void expect_coefficients(const Transfer& t, const DVector& coefs) {
    // There is one entry per variable, so the global has one too, and the field's coefficients are
    // in entry 0.
    ASSERT_EQ(t.xdata.size(), 2u);
    ASSERT_EQ(t.xdata[0].length(), coefs.length());
    for (int g = 1; g <= coefs.length(); g++) {
        const double x = coefs.elem[g], y = t.xdata[0].elem[g];
        ASSERT_EQ(written(x), y) << g;
        // The check above relies on the formatter on both sides. This one compares with the
        // original value, so digits lost by the formatter itself would show.
        ASSERT_LE(std::fabs(x - y), 1e-8 * std::fabs(x)) << g;
    }
}

TEST_F(RoundTrip, CurvedP2SquareKeepsEveryTable) {
    FieldMesh m;
    // Order 2 with geometry 2 makes both bases tri6, so the sides carry bulges. Three divisions a
    // side give 4 x 4 = 16 nodes.
    build_transfer_square(m, 2, 2, 3);
    Domain d(nullptr);
    build_transfer_domain(d);
    m.jnodelist.Resize(4, 4);
    for (int j = 1; j <= 4; j++)
        m.jnodelist[j].resize(1, 1);
    // The corner nodes of the 4 x 4 grid, going round the square: 1, 4, 16, 13. Joint 3 is
    // therefore node 16, which is checked below as joints[2].
    m.jnodelist[1].elem[1] = 1, m.jnodelist[2].elem[1] = 4, m.jnodelist[3].elem[1] = 16,
    m.jnodelist[4].elem[1] = 13;
    Transfer t;
    DVector coefs;
    const std::string text = write_random(m, t, coefs, 8, &d);
    expect_same_tables(m, *t.mesh);
    expect_coefficients(t, coefs);
    EXPECT_EQ(t.version, 8);
    EXPECT_EQ(t.basis_code, int(tri6));
    EXPECT_EQ(t.xbasis_code, int(tri6));
    EXPECT_EQ(t.materials, 2);
    EXPECT_EQ(t.ngrid, 7);
    ASSERT_EQ(t.varnames.size(), 2u);
    // The quotes belong to the file's text and are gone from the name after reading.
    EXPECT_EQ(t.varnames[1], "flux+1");
    EXPECT_EQ(t.isfieldvar[1], 0);
    EXPECT_EQ(t.gdata[1], -2.5e-7);
    EXPECT_NE(text.find(" \"flux+1\" = "), std::string::npos);
    EXPECT_EQ(text.find("TIME ="), std::string::npos); // a steady run has no time
    ASSERT_EQ(t.meshcontrols.size(), 2u);
    EXPECT_EQ(t.meshcontrols[1].value, 1.5e-3);
    EXPECT_EQ(t.meshcontrols[1].tags, (std::vector<int32_t>{0, 2, 0, 0}));

    // Domain tables.
    ASSERT_EQ(t.joints.size(), 4u);
    EXPECT_EQ(t.joints[1].image, 1);
    EXPECT_EQ(t.joints[2].node, 16);
    EXPECT_EQ(t.joints[2].spaces, (std::vector<int32_t>{4, 7}));
    EXPECT_TRUE(t.images_or_jumps);
    ASSERT_EQ(t.edges.size(), 4u);
    // The domain counts its edges from 1 and the transfer from 0, so edge i is found at i - 1.
    for (int i = 1; i <= 4; i++) {
        EXPECT_EQ(t.edges[size_t(i - 1)].j1, d.edges[i]->start);
        EXPECT_EQ(t.edges[size_t(i - 1)].j2, d.edges[i]->end);
        EXPECT_EQ(t.edges[size_t(i - 1)].alive, 1);
    }
    EXPECT_EQ(t.edges[0].shape, 1);
    EXPECT_EQ(t.edges[0].center[1], -2);
    EXPECT_EQ(t.edges[0].rot[0], 2.0625);
    EXPECT_EQ(t.edges[0].feature, 1);
    EXPECT_EQ(t.edges[0].names, (std::vector<std::string>{"outer", "bottom+1"}));
    ASSERT_EQ(t.regions.size(), 2u);
    EXPECT_EQ(t.regions[1].name, "upper");
    EXPECT_EQ(t.regions[1].material, 2);
    EXPECT_EQ(t.regions[1].alive, 1);

    // Border lists: nodes and their single-precision scales.
    ASSERT_TRUE(t.has_borders);
    ASSERT_EQ(t.mesh->borderfeatures.length(), 2);
    for (int r = 1; r <= 2; r++) {
        const LDVector &a = m.borderfeatures[r], &b = t.mesh->borderfeatures[r];
        ASSERT_EQ(a.len, b.len);
        // The scales are compared as floats because the file holds fewer digits than a double. In
        // a list of 5, the fifth value read must equal the fourth one written.
        for (int i = 1; i <= a.len; i++) {
            EXPECT_EQ(a.key[i], b.key[i]);
            // The last value is not written: it repeats the one before.
            EXPECT_EQ(float(a.val[i < a.len ? i : i - 1]), float(b.val[i])) << r << "," << i;
        }
    }
}

// Takes each dimension through several orders with straight geometry. There is a builder for the
// square and one for the cube, while the 1D mesh is put together by hand.
TEST_F(RoundTrip, OneDimensionalAndEveryOrderKeepTheirTables) {
    struct Case {
        int dim, order, geometry;
    };
    for (const Case& k : {Case{2, 1, 1}, Case{2, 3, 1}, Case{1, 3, 1}, Case{1, 1, 1}, Case{3, 1, 1},
                          Case{3, 2, 1}}) {
        SCOPED_TRACE(::testing::Message() << k.dim << "D order " << k.order);
        FieldMesh m;
        if (k.dim == 2) {
            build_transfer_square(m, k.order, k.geometry, 2);
        } else if (k.dim == 3) {
            build_cube(m, k.order, 1);
            m.build_coefficients();
            // Gives the cells a material, set after the mesh is built, as the file carries a
            // material for each cell.
            for (int c = 1; c <= m.ncells; c++)
                m.cellmat.elem[c] = 1;
        } else {
            // The basis tables must exist before set_basis can choose from them.
            BasisTable::build();
            m.set_basis(1, k.order, 1);
            // Nodes at 0, 0.2, 0.8, 1.8, 3.2 and 5 make each segment a different length, so
            // mixed-up nodes would not go unnoticed.
            for (int i = 0; i <= 5; i++)
                m.new_node({0.2 * i * i, 0, 0}, 0);
            // Segments 1 and 2 lie in region 1, segments 3 to 5 in region 2. The materials below
            // copy these numbers.
            for (int i = 1; i <= 5; i++)
                m.new_segment(i, i + 1, i <= 2 ? 1 : 2);
            m.resolve_nabors1();
            m.build_coefficients();
            for (int c = 1; c <= m.ncells; c++)
                m.cellmat.elem[c] = m.cellreg.elem[c];
        }
        Transfer t;
        DVector coefs;
        const std::string text = write_random(m, t, coefs);
        expect_same_tables(m, *t.mesh);
        expect_coefficients(t, coefs);
        if (k.dim == 1) {
            // The file lists no neighbours in 1D, yet expect_same_tables compared them, so the
            // reader has to work them out from the shared nodes.
            EXPECT_NE(text.find("{#,flags(warp,bound),2nodes,0sides,0legs,0nabors"),
                      std::string::npos);
        }
        if (k.dim == 2) {
            // A 2D file has a place for bulges even with straight sides, and no LEGS block, since
            // legs belong to 3D.
            EXPECT_NE(text.find("[2bulge]"), std::string::npos);
            EXPECT_EQ(text.find(" LEGS "), std::string::npos);
        }
    }
}

TEST_F(RoundTrip, FormatsSixAndSevenCarryNoShapesAndNoBorders) {
    // Both format numbers produce the same v700 header, so a file asked for as 6 reads back as
    // version 7.
    for (int format : {6, 7}) {
        FieldMesh m;
        build_transfer_square(m, 2, 1, 2);
        Domain d(nullptr);
        build_transfer_domain(d);
        Transfer t;
        DVector coefs;
        const std::string text = write_random(m, t, coefs, format, &d);
        EXPECT_NE(text.find(" Morvane v700 Transfer File\n"), std::string::npos);
        EXPECT_EQ(text.find("BORDERS"), std::string::npos);
        EXPECT_EQ(text.find("shape"), std::string::npos);
        EXPECT_EQ(t.version, 7);
        ASSERT_EQ(t.edges.size(), 4u);
        // The domain's first edge has shape 1, as the format 8 test shows. Here the shape is not
        // in the file and reads as 0, while the edge's names are kept.
        EXPECT_EQ(t.edges[0].shape, 0);
        EXPECT_EQ(t.edges[0].names.size(), 2u);
        EXPECT_FALSE(t.has_borders);
        expect_same_tables(m, *t.mesh);
    }
}

TEST_F(RoundTrip, FieldAtRandomPointsIsExactForP2AndOutsideFindsNothing) {
    FieldMesh m;
    build_transfer_square(m, 2, 1, 4);
    // A quadratic lies within what P2 cells represent, and with straight sides interpolation gives
    // it exactly. What remains is rounding in the arithmetic and the written digits, which the
    // tolerance of 1e-10 covers.
    auto u = [](const DPoint3& p) { return p.x * p.x + p.x * p.y; };
    PointField field(u);
    TransferContent ct;
    ct.variables = {{"u", true, 0}};
    Transfer t;
    ASSERT_TRUE(t.read_text(written_text(dir.string(), ct, m, &field), "u.xfr")) << t.error_text;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> at(0, 1);
    for (int i = 0; i < 1000; i++) {
        const DPoint3 p = {at(rng), at(rng), 0};
        double v = 0;
        ASSERT_TRUE(transfer_value_at(t, 1, p, v)) << p.x << "," << p.y;
        ASSERT_NEAR(v, u(p), 1e-10) << p.x << "," << p.y;
    }
    double v;
    // x = 1.5 lies outside the unit square. The lookup reports this by returning false, and v is
    // not read afterwards.
    EXPECT_FALSE(transfer_value_at(t, 1, {1.5, 0.5, 0}, v));
}

// Fields that jump between the two materials are written as one coefficient
// set per material (the interface's coefficients twice), with global values
// among the variables: each cell reads back its own material's field, and the
// globals keep their values and places.
TEST_F(RoundTrip, MaterialSetsAndGlobalsReadBackTogether) {
    FieldMesh m;
    build_transfer_square(m, 2, 1, 4);
    // The first argument counts the fields alone, skipping the globals: 0 is u and 1 is w. The
    // last is the material whose set is being written. At (0.5, 0.5) u is 1.5 in material 1 and 15
    // in material 2, so taking the wrong set cannot pass the tolerance.
    struct Jumping : TransferFieldSource {
        double value(int f, CellPoint& pt, int, int r) override {
            const DPoint3& p = pt.position;
            return f == 0 ? (r == 1 ? 1 : 10) * (p.x + 2 * p.y) : (r == 1 ? -p.x : 3 + p.y);
        }
    } fields;
    TransferContent ct;
    // Asks for two coefficient sets; with a single one, an interface coefficient could hold just
    // one of its two values.
    ct.materials = 2;
    ct.variables = {{"g", false, 1.5}, {"u", true, 0}, {"k", false, -2}, {"w", true, 0}};
    Transfer t;
    const std::string text = written_text(dir.string(), ct, m, &fields);
    ASSERT_TRUE(t.read_text(text, "jump.xfr")) << t.error_text;
    // One entry per variable, fields included, so g is at 0 and k at 2.
    ASSERT_EQ(t.gdata.size(), 4u);
    EXPECT_EQ(t.gdata[0], 1.5);
    EXPECT_EQ(t.gdata[2], -2);
    EXPECT_GT(t.dupcofs.length(), 0); // the interface's coefficients
    CompMesh& r = *t.mesh;
    // The context is tied to the mesh and the point to the context. For each cell load_cell then
    // has to run before a point is placed, or the point would use the previous cell's geometry.
    CellContext cx;
    cx.set_mesh(r);
    CellPoint pt;
    pt.set_cell(&cx);
    DVector slice;
    int interface_cells = 0;
    for (int c = 1; c <= r.ncells; c++) {
        r.load_cell(cx, c);
        const int mat = r.cellmat.elem[c];
        // The centroid and a point near each corner.
        const double at[4][3] = {
            {1.0 / 3, 1.0 / 3, 1.0 / 3}, {0.9, 0.05, 0.05}, {0.05, 0.9, 0.05}, {0.05, 0.05, 0.9}};
        for (const auto& l : at) {
            LocalCoords local;
            local.set(l[0], l[1], l[2]);
            pt.set_local(local);
            // Has to follow set_local, because interpolate combines the slice with the basis
            // values at this point.
            pt.evaluate_basis();
            const DPoint3& p = pt.position;
            // The item counts all the variables from 1, so u is 2 and w is 4. The slice receives
            // the coefficients of cell c from the set of its material.
            t.slice_values(cx, 2, c, slice);
            EXPECT_NEAR(pt.interpolate(slice), (mat == 1 ? 1 : 10) * (p.x + 2 * p.y), 1e-9) << c;
            t.slice_values(cx, 4, c, slice);
            EXPECT_NEAR(pt.interpolate(slice), mat == 1 ? -p.x : 3 + p.y, 1e-9) << c;
        }
        for (int k = 1; k <= 3; k++)
            if (const int b = r.nabor(c, k); b > 0 && r.cellmat.elem[b] != mat) {
                // The break counts a cell once even if several of its neighbours have the other
                // material.
                interface_cells++;
                break;
            }
    }
    // Guards against an empty success: without cells along an interface, the jump would not have
    // been tested.
    EXPECT_GT(interface_cells, 4);
}

TEST_F(RoundTrip, TimeHistoriesAndBorderRunsAreWrittenAsLaidOut) {
    FieldMesh m;
    build_transfer_square(m, 1, 1, 1);
    m.borderfeatures.Resize(3, 3);
    // Equal neighbouring values are written as a run whose first index is negative. For {1, 1, 2,
    // 3, 3} this gives -1 2 with 1, then 3 with 2, then -4 5 with 3.
    const std::vector<std::vector<double>> scales = {{1, 1, 2, 3, 3}, {1, 1, 2}, {4}};
    for (int r = 1; r <= 3; r++) {
        LDVector& row = m.borderfeatures[r];
        // Removes whatever the mesh builder may have put in the row, so the indices of the runs
        // start at 1.
        row.release();
        // The keys cycle through 1 to 4, the four nodes of a square with one division, because the
        // reader refuses a border node beyond the mesh.
        for (size_t i = 0; i < scales[size_t(r - 1)].size(); i++)
            row.push(int(i % 4) + 1, scales[size_t(r - 1)][i]);
    }
    TransferContent ct;
    ct.time_dependent = true;
    ct.time = 0.75;
    ct.deltat = 0.0125;
    ct.history_times = {0, 0.25, 0.5};
    XferHistory h;
    h.points = 2;
    h.start = 0;
    h.window = 1;
    h.low = 0;
    h.high = 1;
    h.sequence = 3;
    h.attext = {"(0,0)", "(1,1)"};
    h.funtext = {"u", "dx(u)"};
    // One row per function, each with 3 times x 2 points = 6 values. The second row is negative,
    // so swapped rows would show.
    h.histdat = {{1, 2, 3, 4, 5, 6}, {-1, -2, -3, -4, -5, -6}};
    ct.histories = {h};
    Transfer t;
    // No field source is needed, as the content names no variables.
    const std::string text = written_text(dir.string(), ct, m, nullptr);
    ASSERT_TRUE(t.read_text(text, "h.xfr")) << t.error_text;
    EXPECT_NE(text.find(" MESHDOF\n TIME = 0.75\n DELTAT = 0.0125\n"), std::string::npos);
    EXPECT_NE(text.find(" 5 BSCALE 1\n -1 2  1.00000 3  2.00000 -4 5  3.00000\n"),
              std::string::npos);
    EXPECT_NE(text.find(" 3 BSCALE 2\n -1 2  1.00000\n"), std::string::npos);
    // A list of one value still gets its header with the count, but no line of scales before the
    // end of the file.
    EXPECT_NE(text.find(" 1 BSCALE 3\n0 ENDFILE"), std::string::npos);
    EXPECT_TRUE(t.has_time);
    EXPECT_EQ(t.time, 0.75);
    EXPECT_EQ(t.deltat, 0.0125);
    EXPECT_EQ(t.history_times, ct.history_times);
    ASSERT_EQ(t.histories.size(), 1u);
    EXPECT_EQ(t.histories[0].attext, h.attext);
    EXPECT_EQ(t.histories[0].funtext, h.funtext);
    EXPECT_EQ(t.histories[0].histdat, h.histdat);
    EXPECT_EQ(t.histories[0].sequence, 3);
    for (int r = 1; r <= 3; r++)
        for (int i = 1; i <= m.borderfeatures[r].len; i++)
            EXPECT_EQ(t.mesh->borderfeatures[r].key[i], m.borderfeatures[r].key[i]);
    EXPECT_EQ(t.mesh->borderfeatures[1].val[5], 3);
    // The values were {1, 1, 2}. Since the lone last entry is left out, the reader repeats the one
    // before it and gives 1, not 2.
    EXPECT_EQ(t.mesh->borderfeatures[2].val[3], 1); // index 3 alone is not written
    EXPECT_EQ(t.mesh->borderfeatures[3].val[1], 0); // nothing written for one value
}

TEST_F(RoundTrip, BorderNodeListsBreakEveryTwentyNumbers) {
    FieldMesh m;
    // Six divisions give 7 x 7 = 49 nodes, enough for the keys 1 to 45 to name real nodes.
    build_transfer_square(m, 1, 1, 6);
    m.borderfeatures.Resize(1, 1);
    m.borderfeatures[1].release();
    for (int i = 1; i <= 45; i++)
        m.borderfeatures[1].push(i, 1);
    TransferContent ct;
    const std::string text = written_text(dir.string(), ct, m, nullptr);
    const size_t at = text.find(" 45 BNODES 1\n");
    ASSERT_NE(at, std::string::npos);
    std::istringstream lines(text.substr(at));
    std::string line;
    std::getline(lines, line);
    std::vector<int> counts;
    // Counts the numbers on each of the three lines below the header; 45 entries must be laid out
    // as 20, 20 and 5.
    for (int k = 0; k < 3 && std::getline(lines, line); k++) {
        std::istringstream words(line);
        int n = 0, x;
        while (words >> x)
            ++n;
        counts.push_back(n);
    }
    EXPECT_EQ(counts, (std::vector<int>{20, 20, 5}));
}

TEST_F(RoundTrip, NumberTextIsTheFormatterText) {
    // Every real of the file is the formatter's text of its value.
    FieldMesh m;
    build_transfer_square(m, 1, 1, 1);
    // Three kinds of number: one without an end in decimal, one that needs exactly 12 digits
    // (12345678.0625), and one so small that it calls for an exponent.
    m.pos.elem[2].x = 1.0 / 3;
    m.pos.elem[3].y = -12345678.0625;
    m.pos.elem[4].x = 6.02e-23;
    TransferContent ct;
    const std::string text = written_text(dir.string(), ct, m, nullptr);
    for (double x : {1.0 / 3, -12345678.0625, 6.02e-23}) {
        BString s;
        // The blanks on both sides make the whole number match, so a longer number that merely
        // contains these digits is not accepted.
        EXPECT_NE(text.find(std::string(" ") + s.format_double(x, 12, true, false) + " "),
                  std::string::npos)
            << s.c_str();
    }
}

} // namespace

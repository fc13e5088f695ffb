// Test helpers for transfer files: hand-filled computational meshes with a
// field, the domain they were made on, and the writer run into a string.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "domain/Domain.h"
#include "fe/CellPoint.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "support/DomainFixtures.h"
#include "support/FieldMesh.h"
#include "support/TempDirTest.h"
#include "transfer/Transfer.h"
#include "transfer/TransferWriter.h"

// A field given at points: f(x, y, z).
struct PointField : TransferFieldSource {
    std::function<double(const DPoint3&)> f;
    explicit PointField(std::function<double(const DPoint3&)> g) : f(std::move(g)) {}
    double value(int, CellPoint& pt, int, int) override { return f(pt.position); }
};

// Fields that are coefficient vectors of the mesh.
struct CoefficientFields : TransferFieldSource {
    std::vector<const DVector*> rows;
    const DVector* coefficients(int f) const override { return rows[size_t(f)]; }
    double value(int, CellPoint&, int, int) override { return 0; }
};

// The unit square in two regions (materials 1 and 2), with every basis
// coefficient, boundary kinds on the outer sides, the left and right sides a
// periodic pair and, with geometry 2, bulged outer sides.
inline void build_transfer_square(CompMesh& m, int order, int geometry, int n) {
    build_square(m, order, geometry, n, 2);
    m.build_coefficients();
    for (int c = 1; c <= m.ncells; c++)
        m.cellmat.elem[c] = m.cellreg.elem[c];
    std::vector<int> left, right;
    for (int s = 1; s <= m.nsides; s++) {
        const int c2 = m.sidecells(s, 2);
        if (c2 != 0) continue;
        int a, b;
        m.side_end_nodes(s, a, b);
        const DPoint3 &P = m.pos.elem[a], &Q = m.pos.elem[b];
        m.sidekind.elem[s] = 2;
        m.sbdid.elem[s] = P.y == 0 && Q.y == 0 ? 1 : P.x == 1 && Q.x == 1 ? 2 : 3;
        if (P.x == 0 && Q.x == 0) left.push_back(s);
        if (P.x == 1 && Q.x == 1) right.push_back(s);
        if (m.curved && m.bulge.length() >= s) {
            m.bulge.elem[s] = {0.01 * s, -0.003 * s, 0};
            m.sideflags.elem[s] |= mesh_flag::warped;
            m.cellflags.elem[m.sidecells(s, 1)] |= mesh_flag::curved | mesh_flag::boundary;
        }
    }
    m.keepsideimage = 1;
    m.sideimage.resize(m.nsides, m.nsides);
    m.sideimage.fill(0);
    for (size_t i = 0; i < left.size() && i < right.size(); i++) {
        m.sideimage.elem[left[i]] = right[i];
        m.sideimage.elem[right[i]] = left[i];
        m.sideflags.elem[left[i]] |= mesh_flag::periodic;
        m.sideflags.elem[right[i]] |= mesh_flag::periodic;
    }
    for (int k = 1; k <= m.nnodes; k++) {
        const DPoint3& p = m.pos.elem[k];
        m.nodekind.elem[k] = (p.x == 0 || p.x == 1 || p.y == 0 || p.y == 1) ? 2 : 0;
        m.nbdid.elem[k] = m.nodekind.elem[k] ? 1 + k % 3 : 0;
    }
    // Border lists of the two regions: the outer nodes of each with sizes.
    m.borderfeatures.Resize(2, 2);
    for (int r = 1; r <= 2; r++) {
        LDVector& row = m.borderfeatures[r];
        row.create(0, 0);
        for (int k = 1; k <= m.nnodes; k++)
            if (m.nodekind.elem[k] && (k + r) % 2 == 0) row.push(k, 0.125 * (1 + (k / 4) % 3));
    }
}

// The domain of the square: four joints, four line edges (the bottom one an
// arc), two named regions, joint 2 the image of joint 1, the joints' edge
// lists.
inline void build_transfer_domain(Domain& d, bool arc = true) {
    d.dimension = 2;
    const int loop = line_loop(d, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const int r1 = loop_region(d, loop), r2 = loop_region(d, loop);
    d.regions[r1]->name = "lower";
    d.regions[r1]->material = 1;
    d.regions[r2]->name = "upper";
    d.regions[r2]->material = 2;
    d.regions[r2]->layer = 0;
    d.joints[2]->image_of = 1;
    d.joints[3]->spaces.resize(2, 2);
    d.joints[3]->spaces.elem[1] = 4;
    d.joints[3]->spaces.elem[2] = 7;
    Edge& e = *d.edges[1];
    if (arc) {
        e.kind = edge_arc;
        e.arc.centre = {0.5, -2, 0};
        e.arc.rx = 2.0625;
        e.arc.ry = 2.0625;
    }
    e.names.resize(2, 2);
    e.names[1] = "outer";
    e.names[2] = "bottom+1";
    e.flags |= edge_feature;
    d.material_count = 2;
    // Each joint's edges, as the domain analysis links them.
    for (int i = 1; i <= d.edges.count; i++)
        for (int j : {d.edges[i]->start, d.edges[i]->end})
            d.joints[j]->edges.add_unique(i);
}

// Sets the domain's (one) mesh control.
inline void set_mesh_control(Domain& d, double value, int region = 1) {
    d.spacing_values.resize(1, 1);
    d.spacing_values.elem[1] = value;
    d.spacing_regions.resize(1, 1);
    d.spacing_regions.elem[1] = region;
}

// The square's boundary nodes tagged with the domain of build_transfer_domain:
// corners are joint nodes of joints 1 to 4 (counter-clockwise from the
// origin), the others edge nodes of edges 1 to 4; the joint node lists.
inline void tag_square_boundary(CompMesh& m) {
    m.jnodelist.Resize(4, 4);
    for (int k = 1; k <= m.nnodes; k++) {
        const DPoint3& p = m.pos.elem[k];
        const bool x0 = p.x == 0, x1 = p.x == 1, y0 = p.y == 0, y1 = p.y == 1;
        int joint = x0 && y0 ? 1 : x1 && y0 ? 2 : x1 && y1 ? 3 : x0 && y1 ? 4 : 0;
        if (joint) {
            m.nodekind.elem[k] = 1;
            m.nbdid.elem[k] = joint;
            m.jnodelist[joint].resize(1, 1);
            m.jnodelist[joint].elem[1] = k;
        } else if (y0 || x1 || y1 || x0) {
            m.nodekind.elem[k] = 2;
            m.nbdid.elem[k] = y0 ? 1 : x1 ? 2 : y1 ? 3 : 4;
        } else {
            m.nodekind.elem[k] = 0;
            m.nbdid.elem[k] = 0;
        }
    }
}

// The file a content and mesh give, as text (through a real file in dir).
inline std::string written_text(const std::string& dir, const TransferContent& ct, CompMesh& m,
                                TransferFieldSource* fields) {
    const std::string path = dir + "/written.xfr";
    std::string error;
    EXPECT_TRUE(TransferWriter::transfer_export(path, ct, m, fields, error)) << error;
    return TempDirTest::read_text(path);
}

// A problem on the domain of build_transfer_domain (straight sides) whose
// settings are those the square's files are written with: P2, NGRID 10,
// AUTOMESH on, one mesh control of 1 in region 1.
inline void set_square_problem(PDEData& pd) {
    pd.dimension = 2;
    pd.effective_order = 2;
    pd.geometric_order = 1;
    pd.NGRID = 10;
    pd.AUTOMESH = 1;
    pd.RESTART_DTCUT = 0.01;
    pd.domain = make_owned(new Domain(&pd));
    build_transfer_domain(*pd.domain, false);
    pd.ZCURVATURE = 0;
    pd.GROW2D = 0;
    set_mesh_control(*pd.domain, 1.0);
}

// A P2 file of the square (build_transfer_square, 4 x 4) holding the field u
// given by f and the value k = 2.5.
inline void write_field_file(const std::string& path, std::function<double(const DPoint3&)> f) {
    FieldMesh m;
    build_transfer_square(m, 2, 1, 4);
    PointField field(std::move(f));
    TransferContent ct;
    ct.variables = {{"u", true, 0}, {"k", false, 2.5}};
    std::string error;
    EXPECT_TRUE(TransferWriter::transfer_export(path, ct, m, &field, error)) << error;
}

// The value of a field at p in a read mesh: the first cell that contains p.
inline bool transfer_value_at(const Transfer& t, int var, const DPoint3& p, double& value) {
    CompMesh& m = *t.mesh;
    CellContext cx;
    cx.set_mesh(m);
    CellPoint pt;
    pt.set_cell(&cx);
    DVector slice;
    for (int c = 1; c <= m.ncells; c++) {
        m.load_cell(cx, c);
        if (!pt.contains(p, 1e-9)) continue;
        t.slice_values(cx, var, c, slice);
        pt.evaluate_basis();
        value = pt.interpolate(slice);
        return true;
    }
    return false;
}

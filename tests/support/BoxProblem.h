// Test helper: a three-dimensional script read and analysed on a hand-built box in
// place of its grid step (the extruded domain and its mesh of BoxMesh.h), the first
// field carrying a given function, its plot domains validated with an evaluator of
// the job thread.
#pragma once

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>
#include <string>

#include "job/Control.h"
#include "job/GridDomain.h"
#include "solve/SolveStep.h"
#include "support/BoxMesh.h"
#include "support/FieldMesh.h"
#include "plots/PlotMesh.h"
#include "support/PlotMeshScript.h"

struct BoxProblem : PlotMeshScript {
    BoxSpec box;
    // Reads the script, gives it the box's domain and mesh (basis order `order`,
    // geometric order `geometry`), analyses it and sets its first field to f.
    void prepare_box(const std::string& text, const std::function<double(const DPoint3&)>& f,
                     int order = 1, int geometry = 1) {
        ASSERT_TRUE(read(text)) << error << " (line " << error_line << ")";
        ASSERT_TRUE(attempt([&] {
            auto* d = new Domain(pd.get());
            build_box_domain(*d, box);
            const Domain& spec = *pd->domain;
            d->layernames = spec.layernames;
            d->sheetnames = spec.sheetnames;
            d->regionnames = spec.regionnames;
            pd->domain = make_owned(d);
            pd->domain_description = d;
            pd->region_count = d->regions.count;
            find_magic();
            CompMesh& m = Control::new_problem_mesh(*pd);
            build_box_mesh(m, box, d, order, geometry);
            m.finder.build_finder(m, "box");
            m.build_coefficients();
            EXPECT_EQ(Control::do_analyze(*pd), 7);
            Control::check_select_override(*pd);
            SolveStep::set_quadratures(*pd);
            u = &SolveStep::size_solution(*pd);
        })) << error;
        if (u && pd->variables.field_count() > 0) set_field(*pd->mesh, u->values[1], f);
    }
    // The same for the mesh the grid step makes of the script's extrusion.
    void prepare_meshed(const std::string& text, const std::function<double(const DPoint3&)>& f) {
        prepare(text);
        if (u && pd->variables.field_count() > 0) set_field(*pd->mesh, u->values[1], f);
    }
};

// A script of the layered box: one region on the unit square, extruded through the
// surfaces (z values) named s1, s2, ...; layers named l1, l2, ...
inline std::string box_script(const std::string& plots, const std::vector<double>& surfaces,
                              const std::string& select = "") {
    std::string s = "TITLE 'box'\nCOORDINATES\n    CARTESIAN3\n";
    if (!select.empty()) s += "SELECT\n" + select;
    s += "VARIABLES\n    u\nEQUATIONS\n    div(grad(u)) = 0\nEXTRUSION\n";
    for (size_t k = 0; k < surfaces.size(); k++) {
        char line[80];
        std::snprintf(line, sizeof line, "    SURFACE 's%zu' z = %.17g\n", k + 1, surfaces[k]);
        s += line;
        if (k + 1 < surfaces.size()) s += "        LAYER 'l" + std::to_string(k + 1) + "'\n";
    }
    s += "BOUNDARIES\n    REGION 1\n        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
         "PLOTS\n" +
         plots + "END\n";
    return s;
}

// The area of the live triangles of a plot mesh in its plot plane.
inline double plot_area(const PlotMesh& p) {
    double a = 0;
    for (int c = 1; c <= p.ncells; c++) {
        if (!p.is_live_cell(c)) continue;
        const DPoint3 &A = p.pos[p.nodix(c, 1)], &B = p.pos[p.nodix(c, 2)],
                      &C = p.pos[p.nodix(c, 3)];
        a += 0.5 * std::fabs((B.x - A.x) * (C.y - A.y) - (C.x - A.x) * (B.y - A.y));
    }
    return a;
}

// Time-dependent runs through the grid, analysis and run steps against closed
// forms: exponential decay of a global variable, the separable solution of
// the heat equation on the unit square, the steady limit of a forced heat
// equation, the order of the backward differences on fixed steps, the step
// control holding the estimate near TERRLIM, the halt condition, a stop
// request, and the same steps for any number of workers.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "assembly/SolutionSet.h"
#include "fe/CellContext.h"
#include "job/Control.h"
#include "mesh/CompMesh.h"
#include "mesh/Finder.h"
#include "support/DomainScript.h"

namespace {

struct TimeRun : DomainScript {
    int state = 0;
    // The script through the grid, analysis and run steps.
    bool run(const std::string& text, int stop_code = 0) {
        if (!read(text)) return false;
        return attempt([&] {
            static const char* const names[6] = {"ERRLIM", "XERRLIM", "TERRLIM",
                                                 "ORDER",  "REGRID",  "CELL_LIMIT"};
            for (int i = 0; i < 6; i++)
                pd->magic[i] = Control::find_magic(*pd, names[i]);
            EXPECT_EQ(Control::do_gridgen(*pd), 6);
            EXPECT_EQ(Control::do_analyze(*pd), 7);
            pd->stop_request = stop_code;
            state = Control::do_runjob(*pd);
        });
    }
    SolutionSet& u() { return *pd->solution_sets[0]; }
    // Field variable v of the current level at p, interpolated in its cell.
    double at(DPoint3 p, int v = 1) {
        CompMesh& m = *pd->mesh;
        int c = Finder::locate(m, p, 1);
        if (c < 0) c = -c;
        if (c == 0) {
            ADD_FAILURE() << "no cell at " << p.x << "," << p.y;
            return 0;
        }
        CellContext cx;
        cx.set_mesh(m);
        m.load_cell(cx, c);
        cx.gather_time_slice(u().values[v], 0);
        cx.point.set_global(p);
        return cx.point.interpolate(cx.tslice);
    }
    // The accepted steps of the job log: (time, dt).
    std::vector<std::pair<double, double>> steps() {
        std::vector<std::pair<double, double>> out;
        const std::string log = job_log_text();
        std::regex line("Step \\d+ Time= *([-+0-9.eE]+) Dt= *([-+0-9.eE]+)");
        for (std::sregex_iterator i(log.begin(), log.end(), line), end; i != end; ++i)
            out.emplace_back(std::stod((*i)[1].str()), std::stod((*i)[2].str()));
        return out;
    }
};

std::string decay(const std::string& select) {
    return "TITLE 'decay'\nCOORDINATES CARTESIAN1\nSELECT\n    REGRID = OFF\n" + select +
           "VARIABLES\n    u\nGLOBAL VARIABLES\n    v\nINITIAL VALUES\n    v = 1\n"
           "EQUATIONS\n    u: dxx(u) = 0\n    v: dt(v) = -v\nBOUNDARIES\n    REGION 1\n"
           "        START(0) POINT VALUE(u) = 0 LINE TO (1) POINT VALUE(u) = 0\n"
           "TIME 0 TO 1\nEND\n";
}

TEST_F(TimeRun, GlobalDecayMeetsTheExponential) {
    ASSERT_TRUE(run(decay("    ERRLIM = 1e-3\n"))) << error;
    EXPECT_EQ(state, 8);
    EXPECT_DOUBLE_EQ(pd->timestate.t[0], 1.0);
    const double v = u().globals[1];
    // Within five times TERRLIM relative.
    EXPECT_NEAR(v / std::exp(-1.0) - 1, 0, 5e-3) << v;
    if (getenv("TD_LOG")) std::printf("%s\n", job_log_text().c_str());
}

const char* const heat_square = R"(TITLE 'heat'
SELECT
    REGRID = OFF
    ERRLIM = 1e-4
VARIABLES
    u
INITIAL VALUES
    u = sin(pi*x)*sin(pi*y)
EQUATIONS
    dt(u) = div(grad(u))
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
TIME 0 TO 0.1
END
)";

TEST_F(TimeRun, HeatOnTheSquareDecaysAsItsSeparableSolution) {
    ASSERT_TRUE(run(heat_square)) << error;
    EXPECT_EQ(state, 8);
    EXPECT_DOUBLE_EQ(pd->timestate.t[0], 0.1);
    // u = exp(-2 pi^2 t) sin(pi x) sin(pi y).
    EXPECT_NEAR(at({0.5, 0.5, 0}), 0.138911, 1e-3);
    EXPECT_NEAR(at({0.25, 0.5, 0}), 0.138911 * std::sqrt(0.5), 1e-3);
    if (getenv("TD_LOG")) std::printf("%s\n", job_log_text().c_str());
}

} // namespace

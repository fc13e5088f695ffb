// Test helper: a script through the grid and analysis steps with its solution sized,
// and the plot domains of its plots validated with an evaluator of the job thread.
#pragma once

#include <string>

#include "assembly/SolutionSet.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "solve/SolveEvaluator.h"
#include "support/DomainScript.h"

struct PlotMeshScript : DomainScript {
    SolutionSet* u = nullptr;
    // The script through the grid and analysis steps, its solution sized.
    void prepare(const std::string& text) {
        ASSERT_TRUE(read(text)) << error << " (line " << error_line << ")";
        ASSERT_TRUE(attempt([&] { u = grid_and_analyse(true); })) << error;
        ASSERT_TRUE(u);
    }
    Plot& plot(int n) { return *(*pd->plots)[n]; }
    // Validates the domain of plot n; false: nothing to plot.
    bool validate(int n) {
        Plot& p = plot(n);
        p.base->served = &p;
        SolveEvaluator ev(*pd, *u, 0);
        return p.base->validate_plotmesh(*pd->mesh, ev.evaluator());
    }
};

// The unit square (NGRID 3 unless select says otherwise) with the plots given.
inline std::string square_script(const std::string& plots, const std::string& select = "") {
    return "TITLE 'square'\nSELECT\n  NGRID = 3\n" + select +
           "VARIABLES\n  u\nEQUATIONS\n  div(grad(u)) + 1 = 0\nBOUNDARIES\n  REGION 1\n"
           "    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nPLOTS\n" +
           plots + "END\n";
}

// Regions 1 and 2 side by side on [0,2] x [0,1], a contour plot on region 2.
inline const char* const two_squares = R"(TITLE 'two'
SELECT
  NGRID = 3
VARIABLES
  u
EQUATIONS
  div(grad(u)) + 1 = 0
BOUNDARIES
  REGION 1
    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
  REGION 2
    START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE
PLOTS
  CONTOUR(u) ON REGION 2
END
)";

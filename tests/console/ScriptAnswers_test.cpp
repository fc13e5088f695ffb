// Scripts run through the console program whose answers are known from
// mathematics: the values they report in SUMMARY exports and their logs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/ConsoleRun.h"

namespace {

using console_run::read;

struct Answers : ConsoleRun {
    std::string out;
    // Runs the script (name.pde, written from text) and keeps what it printed;
    // its exit code.
    int run_script(const std::string& name, const std::string& text) {
        write_file((name + ".pde").c_str(), text);
        return run({name}, out);
    }
    std::string file(const std::string& name, const std::string& suffix) {
        return read(dir / (name + "_output") / (name + suffix));
    }
    // The REPORT lines (" label= value") of a SUMMARY export.
    std::map<std::string, double> reports(const std::string& path) {
        std::map<std::string, double> r;
        std::istringstream in(read(dir / path));
        bool summary = false;
        for (std::string line; std::getline(in, line);) {
            if (line == " SUMMARY") summary = true;
            const size_t eq = line.find("= ");
            if (!summary || line.size() < 2 || line[0] != ' ' || eq == std::string::npos) continue;
            r[line.substr(1, eq - 1)] = std::strtod(line.c_str() + eq + 2, nullptr);
        }
        return r;
    }
    std::string summary_path(const std::string& name, const std::string& export_name) {
        return name + "_output/" + export_name;
    }
    // The real parts of the eigenvalue list's entries 1..count (0 for a missing one).
    std::vector<double> eigenvalues(const std::string& name, int count) {
        std::vector<double> r((size_t)count, 0);
        std::istringstream in(file(name, "_eigen.txt"));
        for (std::string line; std::getline(in, line);) {
            int k = 0;
            double re = 0;
            if (std::sscanf(line.c_str(), " %d: %lf", &k, &re) == 2 && k >= 1 && k <= count)
                r[(size_t)k - 1] = re;
        }
        return r;
    }
};

// XBOUNDARY and YBOUNDARY on the unit disk follow its curved sides: the quarter
// arc 'rim' from (1,0) to (0,1) is crossed by y = 0.6 at x = 0.8, and by x = 0.6
// at y = 0.8, to the accuracy of the mesh's curved boundary (straight chords of
// the default 25-degree sides would miss by about 1e-2); a line that misses the
// path gives 0.
TEST_F(Answers, BoundaryPositionsOnTheCurvedRimOfADisk) {
    ASSERT_EQ(run_script("disk", "TITLE 'disk'\nSELECT\n    DIGITS = 12\nVARIABLES\n    u\n"
                                 "EQUATIONS\n    div(grad(u)) + 4 = 0\nBOUNDARIES\n"
                                 "    REGION 'disk'\n        START (1,0)\n"
                                 "        VALUE(u) = 0\n        LABEL 'rim'\n"
                                 "        ARC(CENTER = 0,0) TO (0,1)\n        ENDLABEL 'rim'\n"
                                 "        ARC(CENTER = 0,0) TO (-1,0) TO (0,-1) TO CLOSE\n"
                                 "PLOTS\n    SUMMARY EXPORT FILE = \"s.txt\"\n"
                                 "        REPORT(XBOUNDARY(\"rim\", 0.6)) AS \"xb\"\n"
                                 "        REPORT(YBOUNDARY(\"rim\", 0.6)) AS \"yb\"\n"
                                 "        REPORT(XBOUNDARY(\"rim\", 0.3)) AS \"xb3\"\n"
                                 "        REPORT(XBOUNDARY(\"rim\", -0.5)) AS \"none\"\n"
                                 "END\n"),
              0)
        << out;
    auto r = reports(summary_path("disk", "s.txt"));
    ASSERT_EQ(r.size(), 4u) << read(dir / summary_path("disk", "s.txt"));
    EXPECT_NEAR(r["xb"], 0.8, 1e-6);
    EXPECT_NEAR(r["yb"], 0.8, 1e-6);
    EXPECT_NEAR(r["xb3"], std::sqrt(1 - 0.09), 1e-6);
    EXPECT_EQ(r["none"], 0);
}

// A region's outline must close.  One that stops away from its start (as
// converted open drawings do) stops the run at the region with the first end
// left unmatched; one that returns to its start point without TO CLOSE, and one
// made of two paths that meet end to end, mesh the unit square, where u = x + y
// solves the Laplace equation with those boundary values: its integral is 1.
TEST_F(Answers, ARegionOutlineMustClose) {
    const struct {
        const char *name, *outline, *error;
    } cases[] = {
        {"open", "START(0,0) VALUE(u) = x + y LINE TO (1,0) TO (1,1) TO (0,1)",
         "Line 5 Col 5: Region 1 Boundary is broken at (0,0,0)"},
        {"gap",
         "START(0,0) VALUE(u) = x + y LINE TO (1,0) TO (1,1)\n        START(0,1) VALUE(u) = x + y "
         "LINE TO (0,0)",
         "Line 5 Col 5: Region 1 Boundary is broken at (1,1,0)"},
        {"returns", "START(0,0) VALUE(u) = x + y LINE TO (1,0) TO (1,1) TO (0,1) TO (0,0)",
         nullptr},
        {"two_paths",
         "START(0,0) VALUE(u) = x + y LINE TO (1,0) TO (1,1)\n        START(1,1) VALUE(u) = x + y "
         "LINE TO (0,1) TO (0,0)",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        write_file((std::string(c.name) + ".pde").c_str(),
                   std::string("TITLE 'outline'\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
                               "BOUNDARIES\n    REGION 1\n        ") +
                       c.outline +
                       "\nPLOTS\n    SUMMARY EXPORT FILE = \"s.txt\"\n"
                       "        REPORT(INTEGRAL(u)) AS \"iu\"\n"
                       "        REPORT(INTEGRAL(1)) AS \"area\"\nEND\n");
        const int code = run({c.name}, out, &err);
        if (c.error) {
            EXPECT_EQ(code, 2) << out << err;
            EXPECT_NE(err.find(c.error), std::string::npos) << out << err;
            continue;
        }
        ASSERT_EQ(code, 0) << out << err;
        auto r = reports(summary_path(c.name, "s.txt"));
        EXPECT_NEAR(r["area"], 1, 1e-9);
        EXPECT_NEAR(r["iu"], 1, 1e-6);
    }
}

// A vector variable used as a value: -div(grad(U)) = (1, 2) on the unit square
// with U = 0 on the boundary is (phi, 2 phi), phi the solution of -lap(phi) = 1.
// The values of phi and of its gradient at (0.25, 0.4) come from its series
// x(1-x)/2 - sum over odd m of 4/(pi^3 m^3) sin(m pi x) cosh(m pi (y - 1/2)) /
// cosh(m pi / 2) (4,000 terms): phi(0.5,0.5) = 0.0736713532815, phi_x(0.25,0.4) =
// 0.130971696899, phi_y(0.25,0.4) = 0.0370753277043.  So DIV(U) = phi_x + 2 phi_y
// there, and grad(U), whose row k is the derivative along coordinate k, has
// dU/dy = (phi_y, 2 phi_y) and dU/dx = (phi_x, 2 phi_x).
TEST_F(Answers, AVectorVariableServesAsAValue) {
    ASSERT_EQ(run_script("vec",
                         "TITLE 'vector'\nSELECT\n    DIGITS = 12\n    ERRLIM = 1e-5\n"
                         "VARIABLES\n    U = VECTOR(ux, uy)\n"
                         "DEFINITIONS\n    g = grad(U)\n    d = div(U)\n    W = 2*U\n"
                         "EQUATIONS\n    U: -div(grad(U)) = VECTOR(1, 2)\n"
                         "BOUNDARIES\n    REGION 1\n        START(0,0) VALUE(U) = VECTOR(0, 0)\n"
                         "        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                         "PLOTS\n    VECTOR(U) EXPORT FORMAT \"#x#b#y#b#1#b#2\" FILE \"v.txt\"\n"
                         "    CONTOUR(d)\n    ELEVATION(U) FROM (0,0.5) TO (1,0.5)\n"
                         "    SUMMARY EXPORT FILE = \"s.txt\"\n"
                         "        REPORT(XCOMP(VAL(U, 0.5, 0.5))) AS \"ux\"\n"
                         "        REPORT(YCOMP(VAL(U, 0.5, 0.5))) AS \"uy\"\n"
                         "        REPORT(VAL(d, 0.25, 0.4)) AS \"div\"\n"
                         "        REPORT(VAL(XCOMP(YCOMP(g)), 0.25, 0.4)) AS \"dyux\"\n"
                         "        REPORT(VAL(YCOMP(XCOMP(g)), 0.25, 0.4)) AS \"dxuy\"\n"
                         "        REPORT(XCOMP(VAL(W, 0.5, 0.5))) AS \"wx\"\n"
                         "END\n"),
              0)
        << out;
    const double phi = 0.0736713532815, phi_x = 0.130971696899, phi_y = 0.0370753277043;
    auto r = reports(summary_path("vec", "s.txt"));
    ASSERT_EQ(r.size(), 6u) << read(dir / summary_path("vec", "s.txt"));
    const struct {
        const char* label;
        double want;
    } cases[] = {{"ux", phi},     {"uy", 2 * phi},     {"div", phi_x + 2 * phi_y},
                 {"dyux", phi_y}, {"dxuy", 2 * phi_x}, {"wx", 2 * phi}};
    for (const auto& c : cases)
        EXPECT_NEAR(r[c.label] / c.want, 1, 2e-3) << c.label << " = " << r[c.label];
    // The VECTOR plot's export on its 71-point grid holds U at the centre.
    std::istringstream rows(read(dir / "vec_output" / "v.txt"));
    bool found = false;
    for (std::string line; std::getline(rows, line);) {
        double x, y, a, b;
        if (std::sscanf(line.c_str(), "%lf %lf %lf %lf", &x, &y, &a, &b) != 4) continue;
        if (std::fabs(x - 0.5) > 1e-9 || std::fabs(y - 0.5) > 1e-9) continue;
        found = true;
        EXPECT_NEAR(a / phi, 1, 2e-3);
        EXPECT_NEAR(b / (2 * phi), 1, 2e-3);
    }
    EXPECT_TRUE(found) << read(dir / "vec_output" / "v.txt").substr(0, 400);
}

// JACOBIAN on a moving mesh: xm solves dxx(xm) = 0 with xm = 0 and 1 + t at the
// ends, so the mesh on [0,1] stretches uniformly to [0, 1 + t]; the Jacobian of the
// map from where the nodes stood to where xm puts them is 1 + t everywhere.
TEST_F(Answers, JacobianOfAStretchingMesh) {
    ASSERT_EQ(run_script("jac", "TITLE 'stretch'\nCOORDINATES CARTESIAN1\nSELECT\n"
                                "    REGRID = OFF\n    DIGITS = 12\nVARIABLES\n    xm = MOVE(x)\n"
                                "EQUATIONS\n    xm: dxx(xm) = 0\nBOUNDARIES\n    REGION 1\n"
                                "        START(0) POINT VALUE(xm) = 0\n"
                                "        LINE TO (1) POINT VALUE(xm) = 1 + t\nTIME 0 TO 1\n"
                                "PLOTS\n    FOR t = 0.5 BY 0.5 TO 1\n"
                                "    SUMMARY EXPORT FILE = \"j.txt\"\n"
                                "        REPORT(VAL(JACOBIAN(xm, xm), 0.5)) AS \"J\"\n"
                                "        REPORT(GLOBALMAX(JACOBIAN(xm, xm))) AS \"Jmax\"\n"
                                "        REPORT(GLOBALMIN(JACOBIAN(xm, xm))) AS \"Jmin\"\nEND\n"),
              0)
        << out;
    for (const auto& [name, t] : {std::pair{"j_1.txt", 0.5}, {"j_2.txt", 1.0}}) {
        auto r = reports(summary_path("jac", name));
        ASSERT_EQ(r.size(), 3u) << name << read(dir / summary_path("jac", name));
        for (const char* k : {"J", "Jmax", "Jmin"})
            EXPECT_NEAR(r[k], 1 + t, 1e-9) << name << " " << k;
    }
}

// DEADTIME paces the monitors of the Newton steps: 0 shows them at every step,
// a long one only at the first (the log counts them).
TEST_F(Answers, DeadTimePacesTheMonitors) {
    for (const char* dead : {"0", "100000"}) {
        SCOPED_TRACE(dead);
        ASSERT_EQ(run_script("mon", std::string("TITLE 'monitors'\nSELECT\n    DEADTIME = ") +
                                        dead +
                                        "\n    ERRLIM = 1e-4\nVARIABLES\n    u\n"
                                        "EQUATIONS\n    div((1 + u^2)*grad(u)) + 4 = 0\n"
                                        "BOUNDARIES\n    REGION 1\n"
                                        "        START(0,0) VALUE(u) = 0\n"
                                        "        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                                        "MONITORS\n    CONTOUR(u)\nEND\n"),
                  0)
            << out;
        const std::string log = file("mon", "_log.txt");
        const size_t at = log.find("Monitors shown at ");
        ASSERT_NE(at, std::string::npos) << log;
        int shown = 0, steps = 0;
        ASSERT_EQ(std::sscanf(log.c_str() + at, "Monitors shown at %d of %d", &shown, &steps), 2);
        EXPECT_GT(steps, 2);
        EXPECT_EQ(shown, dead[0] == '0' ? steps : 1);
    }
}

// A complex variable in a steady equation: div(grad(c)) + (1 + 2i) = 0 with c = 0
// on the unit square's boundary is (1 + 2i) phi; its imaginary part's equation
// reads the imaginary part alone.
TEST_F(Answers, ComplexVariableSteadyState) {
    ASSERT_EQ(run_script("cst", "TITLE 'complex steady'\nSELECT\n    ERRLIM = 1e-5\n"
                                "VARIABLES\n    c = COMPLEX(cr, ci)\n"
                                "EQUATIONS\n    c: div(grad(c)) + COMPLEX(1, 2) = 0\n"
                                "BOUNDARIES\n    REGION 1\n"
                                "        START(0,0) VALUE(c) = COMPLEX(0, 0)\n"
                                "        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                                "PLOTS\n    SUMMARY EXPORT FILE = \"c.txt\"\n"
                                "        REPORT(VAL(cr, 0.5, 0.5)) AS \"cr\"\n"
                                "        REPORT(VAL(ci, 0.5, 0.5)) AS \"ci\"\nEND\n"),
              0)
        << out;
    auto r = reports(summary_path("cst", "c.txt"));
    const double phi = 0.0736713532815;
    EXPECT_NEAR(r["cr"] / phi, 1, 1e-3);
    EXPECT_NEAR(r["ci"] / (2 * phi), 1, 1e-3);
}

// A complex variable's Dirichlet Laplacian on the unit square: the complex modes
// are pi^2 (m^2 + n^2) once each, 2 pi^2 and then 5 pi^2 twice (the real system
// of its two parts holds each of them twice).  The eigenvalue driver's status
// table is written to the run's debug log.
TEST_F(Answers, ComplexVariableEigenmodes) {
    ASSERT_EQ(
        run_script("ceig",
                   "TITLE 'complex modes'\nSELECT\n    MODES = 3\n    REGRID = OFF\n    ORDER = 2\n"
                   "VARIABLES\n    c = COMPLEX(cr, ci)\n"
                   "EQUATIONS\n    c: div(grad(c)) + lambda*c = 0\n"
                   "BOUNDARIES\n    REGION 1\n"
                   "        START(0,0) VALUE(c) = COMPLEX(0, 0)\n"
                   "        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n"),
        0)
        << out;
    const double pi2 = M_PI * M_PI, want[] = {2 * pi2, 5 * pi2, 5 * pi2};
    const std::vector<double> got = eigenvalues("ceig", 3);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(got[(size_t)k] / want[k], 1, 0.005) << file("ceig", "_eigen.txt");
    const std::string debug = file("ceig", "_debug.txt");
    EXPECT_NE(debug.find("Status: ceig Grid=1 Nodes="), std::string::npos) << debug.substr(0, 2000);
    EXPECT_NE(debug.find("Var 1 CR Complex RePart=1 ImPart=2"), std::string::npos);
}

// The Dirichlet Laplacian on the 2 x 1 rectangle has the modes pi^2 (m^2/4 + n^2):
// 1.25, 2, 3.25 and 4.25 pi^2 first.  With NONLINEAR each mode's solve has its own
// matrix, scaled by that mode's ranges; the modes are the same as without it, by
// either driver.
TEST_F(Answers, NonlinearEigenmodesOfARectangle) {
    const double pi2 = M_PI * M_PI, want[] = {1.25 * pi2, 2 * pi2, 3.25 * pi2, 4.25 * pi2};
    for (const char* rgg : {"OFF", "ON"}) {
        const std::string name = std::string("nleig") + rgg;
        EXPECT_EQ(run_script(name, std::string("TITLE 'nonlinear modes'\nSELECT\n    MODES = 4\n"
                                               "    REGRID = OFF\n    NONLINEAR = ON\n"
                                               "    FORCE_RGG = ") +
                                       rgg +
                                       "\nVARIABLES\n    u\n"
                                       "EQUATIONS\n    u: div(grad(u)) + lambda*u = 0\n"
                                       "BOUNDARIES\n    REGION 1\n"
                                       "        START(0,0) VALUE(u) = 0\n"
                                       "        LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\nEND\n"),
                  0)
            << rgg << "\n"
            << out;
        const std::vector<double> got = eigenvalues(name, 4);
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(got[(size_t)k] / want[k], 1, 0.005) << "FORCE_RGG " << rgg << "\n"
                                                            << file(name, "_eigen.txt");
    }
}

// Natural conditions all round make the matrix singular; the linear passes shift it,
// the nonlinear ones cannot (a matrix for each mode) and stop with the reason
// instead of listing the collapsed modes.
TEST_F(Answers, NonlinearEigenmodesOfASingularMatrixStopTheRun) {
    std::string err;
    write_file("nlsing.pde", "TITLE 'singular'\nSELECT\n    MODES = 3\n    REGRID = OFF\n"
                             "    NONLINEAR = ON\nVARIABLES\n    u\n"
                             "EQUATIONS\n    u: div(grad(u)) + lambda*u = 0\n"
                             "BOUNDARIES\n    REGION 1\n        START(0,0)\n"
                             "        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n");
    EXPECT_NE(run({"nlsing"}, out, &err), 0) << out;
    EXPECT_NE(err.find("The eigenvalue matrix is singular"), std::string::npos) << err;
    EXPECT_NE(err.find("turn NONLINEAR off"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir / "nlsing_output" / "nlsing_eigen.txt"));
}

} // namespace

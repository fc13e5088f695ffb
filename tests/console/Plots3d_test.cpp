// Three-dimensional runs through the built program on meshes the grid step makes:
// every plot of samples/plots_3d.pde (with the kinds it leaves out) drawn, recorded
// group by group and exported as pictures its readers open, the integrals the
// pictures report against the closed form; the data exports of a run whose
// quadratic solution the quadratic basis holds exactly, read by their readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plotrecords/Plot.h"
#include "lists/DrawOps.h"
#include "plots/GraphicsFile.h"
#include "support/ConsoleRun.h"
#include "support/ExportReaders.h"
#include "support/GraphicsReadBack.h"
#include "support/PythonReader.h"
#include "transfer/Transfer.h"

namespace {

using console_run::read;

// The number after the first occurrence of key in the texts (NAN when absent).
double number_after(const std::vector<std::string>& texts, const std::string& key) {
    for (const std::string& t : texts) {
        const size_t at = t.find(key);
        if (at != std::string::npos) return std::strtod(t.c_str() + at + key.size(), nullptr);
    }
    return NAN;
}

struct Plots3d : ConsoleRun {
    std::string out;
    // Writes the script and runs it; the run must end well.
    void run_script(const std::string& name, const std::string& text) {
        write_file((name + ".pde").c_str(), text);
        ASSERT_EQ(run({name}, out), 0) << out;
        ASSERT_NE(out.find("--DONE--"), std::string::npos) << out;
    }
    std::filesystem::path output(const std::string& name, const std::string& file) const {
        return dir / (name + "_output") / file;
    }
};

} // namespace

// The sample's plots and three more kinds, each with an EPS and an SVG picture.  The
// solution is temp = z (1 - z) / 2: the middle surface's integral is 1/8, the
// elevation's along the diagonal sqrt(3)/12; the plane beside the block draws the
// empty picture (and exports none).
TEST_F(Plots3d, EveryPlotOfTheSampleIsDrawnRecordedAndExported) {
    std::string text = read(std::string(MORVANE_SAMPLES) + "/plots_3d.pde");
    text.replace(text.find("VARIABLES"), 9, "SELECT ngrid = 4\nVARIABLES");
    const size_t plots = text.find("PLOTS\n") + 6, end = text.find("\nEND");
    std::string lines = text.substr(plots, end - plots) +
                        "\n    VECTOR(grad(temp)) ON y = 0.5\n    GLCONTOUR(temp)\n"
                        "    GLSURFACE(temp) ON z = 0.5\n    CONTOUR(temp) ON z = 2\n";
    std::string with_pictures;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(' ') != std::string::npos)
            with_pictures += line + (line.find("VTK") == std::string::npos ? " EPS SVG\n" : "\n");
    text.replace(plots, end - plots, with_pictures);
    run_script("p3", text);
    EXPECT_EQ(read(output("p3", "p3_log.txt")).find("not drawn"), std::string::npos);

    const std::vector<int> kinds = {plot_kind::contour, plot_kind::contour,   plot_kind::contour,
                                    plot_kind::contour, plot_kind::surface,   plot_kind::mesh3d,
                                    plot_kind::mesh3d,  plot_kind::glmesh,    plot_kind::elevation,
                                    plot_kind::vector,  plot_kind::glcontour, plot_kind::glsurface,
                                    plot_kind::contour};
    KeepGraphics k;
    const GraphicsFile::Result r = GraphicsFile::read(output("p3", "p3.pg8").c_str(), k);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(k.groups.size(), 1u);
    const GraphicsFile::Group& g = k.groups[0];
    ASSERT_EQ(g.records.size(), kinds.size());
    EXPECT_GT(g.cells, 100);
    for (size_t i = 0; i < kinds.size(); i++) {
        SCOPED_TRACE("plot " + std::to_string(i + 1));
        const GraphicsFile::Record& rec = g.records[i];
        EXPECT_EQ(rec.kinds, std::vector<uint16_t>{(uint16_t)kinds[i]});
        DrawList& main = *rec.lists[0];
        main.swap();
        const auto drawn = shown_records(main);
        const auto texts = printed(drawn);
        const bool empty =
            std::find(texts.begin(), texts.end(), "EMPTY PLOT DOMAIN") != texts.end();
        EXPECT_EQ(empty, i + 1 == kinds.size());
        // The GL scenes hold their triangles, the projected pictures their fills or lines.
        const bool gl = kinds[i] >= plot_kind::glmesh;
        if (gl) {
            EXPECT_FALSE(of_op(drawn, DLglVertIndexedCells).empty());
        }
        size_t strokes = 0;
        for (int op : {DLpolyfill, DLpolyfillp, DLpoly, DLpolyp, DLline, DLlinep, DLdraw, DLdrawp})
            strokes += of_op(drawn, op).size();
        if (!gl && !empty) {
            EXPECT_GT(strokes, 20u);
        }
        DrawList& bottom = *rec.lists[3];
        bottom.swap();
        const auto strip = printed(shown_records(bottom));
        if (i == 3 || i == 4) {
            EXPECT_NEAR(number_after(strip, "Surf_Integral="), 0.125, 1e-6);
        }
        if (i == 8) {
            EXPECT_NEAR(number_after(strip, "Integral="), std::sqrt(3.0) / 12, 1e-5);
        }
    }

    // The pictures open in their readers, every file of a format in one run.
    std::vector<std::string>
        eps = {"gs", "-dSAFE", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=nullpage"},
        svg = {"xmllint", "--noout", "--valid", "--nonet"},
        pdf = {"rsvg-convert", "-z", "0.05", "-f", "pdf", "-o", (dir / "svg.pdf").string()};
    int pictures = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir / "p3_output")) {
        if (f.path().extension() == ".eps") eps.push_back(f.path().string()), pictures++;
        if (f.path().extension() == ".svg")
            svg.push_back(f.path().string()), pdf.push_back(f.path().string()), pictures++;
    }
    EXPECT_EQ(pictures, 2 * ((int)kinds.size() - 1)); // none of the empty plot
    const std::string log = (dir / "reader.txt").string();
    for (const auto* args : {&eps, &svg, &pdf}) {
        if (!have_program((*args)[0])) continue;
        EXPECT_EQ(run_program(*args, log), 0) << (*args)[0] << ": " << read(log);
    }
}

// u = x^2 + y z solves div(grad(u)) = 2 with its own boundary values; the quadratic
// basis holds it, so every export carries the formula's values.  The upper layer's
// own k (which the equation does not use) makes two materials.
struct Exports3dRun : Plots3d {
    static double exact(double x, double y, double z) { return x * x + y * z; }
    void SetUp() override {
        Plots3d::SetUp();
        run_script("e3",
                   "TITLE 'exports'\nCOORDINATES CARTESIAN3\nSELECT ngrid = 3 ORDER = 2\n"
                   "VARIABLES u\nDEFINITIONS k = 1\nEQUATIONS div(grad(u)) = 2\n"
                   "EXTRUSION\n  SURFACE 'bottom' z = 0\n  LAYER 'lower'\n"
                   "  SURFACE 'middle' z = 0.5\n  LAYER 'upper'\n  SURFACE 'top' z = 1\n"
                   "BOUNDARIES\n  SURFACE 'bottom' VALUE(u) = x^2 + y*z\n"
                   "  SURFACE 'top' VALUE(u) = x^2 + y*z\n  REGION 1\n    LAYER 'upper' k = 3\n"
                   "    START(0,0) VALUE(u) = x^2 + y*z LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                   "PLOTS\n  VTK(u) FILE = \"e.vtk\"\n  CDF(u) POINTS = 5 FILE = \"e.cdf\"\n"
                   "  TECPLOT(u) FILE = \"e.tec\"\n  TRANSFER(u) FILE = \"e.xfr\"\nEND\n");
    }
};

// VTK read by meshio and VTK's reader: tetrahedra filling the block, u the formula at
// every point; TecPlot read by VTK's reader, a zone per material.
TEST_F(Exports3dRun, VtkAndTecplotHoldTheTetrahedraAndTheField) {
    if (!have_python_modules("meshio, vtk")) GTEST_SKIP() << "python3-meshio or python3-vtk9";
    const PythonRun r = run_python(
        dir,
        "import meshio, sys, vtk\n"
        "m = meshio.read(sys.argv[1])\n"
        "print(sum(len(c.data) for c in m.cells if c.type == 'tetra'))\n"
        "u = m.point_data['u'].ravel()\n"
        "print(max(abs(u[i] - (p[0]**2 + p[1]*p[2])) for i, p in enumerate(m.points)))\n"
        "r = vtk.vtkUnstructuredGridReader(); r.SetFileName(sys.argv[1]); r.ReadAllScalarsOn()\n"
        "r.Update(); g = vtk.vtkIntegrateAttributes(); g.SetInputConnection(r.GetOutputPort())\n"
        "g.Update(); print(g.GetOutput().GetCellData().GetArray('Volume').GetValue(0))\n"
        "t = vtk.vtkTecplotReader(); t.SetFileName(sys.argv[2]); t.Update()\n"
        "o = t.GetOutput(); print(o.GetNumberOfBlocks())\n"
        "print(sum(o.GetBlock(i).GetNumberOfCells() for i in range(o.GetNumberOfBlocks())))\n",
        output("e3", "e.vtk").string() + " " + output("e3", "e.tec").string());
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream in(r.output);
    int tets = 0, zones = 0, cells = 0;
    double worst = 1, volume = 0;
    ASSERT_TRUE(in >> tets >> worst >> volume >> zones >> cells) << r.output;
    EXPECT_GT(tets, 8 * 100);
    EXPECT_LT(worst, 1e-5); // single precision, and the solver's tolerance
    EXPECT_NEAR(volume, 1, 1e-6);
    EXPECT_EQ(zones, 2);
    EXPECT_EQ(cells, tets);
}

// netCDF read by ncdump: the 5 x 5 x 5 grid of the block with u at every point; the
// transfer file read back by the program's reader, u at points of both layers.
TEST_F(Exports3dRun, NetcdfAndTransferReadBack) {
    if (have_program("ncdump")) {
        const std::string text_file = (dir / "dump.txt").string();
        ASSERT_EQ(run_program({"ncdump", output("e3", "e.cdf").string()}, text_file), 0)
            << read(text_file);
        const std::string dump = read(text_file);
        std::string values = dump.substr(dump.find(" u =") + 4);
        values = values.substr(0, values.find(';'));
        std::replace(values.begin(), values.end(), ',', ' ');
        std::istringstream in(values);
        for (int i = 0; i < 5; i++) // x outermost, z innermost
            for (int j = 0; j < 5; j++)
                for (int k = 0; k < 5; k++) {
                    double v = 0;
                    ASSERT_TRUE(in >> v) << values;
                    EXPECT_NEAR(v, exact(i / 4.0, j / 4.0, k / 4.0), 1e-5) << i << j << k;
                }
    }
    Transfer t;
    ASSERT_TRUE(t.read_file(output("e3", "e.xfr").string())) << t.error_text;
    ASSERT_TRUE(t.mesh);
    EXPECT_EQ(t.mesh->dim, 3);
    EXPECT_GT(t.mesh->ncells, 100);
    for (const DPoint3& p : {DPoint3{0.3, 0.4, 0.2}, DPoint3{0.9, 0.1, 0.8}}) {
        double v = 0;
        ASSERT_TRUE(t.value_at(1, p, nullptr, v)) << p.x;
        EXPECT_NEAR(v, exact(p.x, p.y, p.z), 1e-6) << p.x << " " << p.z;
    }
}

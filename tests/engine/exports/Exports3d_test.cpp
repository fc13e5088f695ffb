// The data exports of a three-dimensional run on a hand-built two-layer block of
// quadratic tetrahedra carrying the quadratic u = x^2 + y + z^2, read back by the
// readers the plane exports pass: VTK by meshio and VTK's reader, netCDF by ncdump,
// TecPlot by VTK's reader, TABLE by the program's table reader and TRANSFER by its
// transfer reader.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/Formulas.h"
#include "exports/DoPlot.h"
#include "support/BoxProblem.h"
#include "support/ExportReaders.h"
#include "support/PythonReader.h"
#include "transfer/Transfer.h"
#include "vocabulary/Table.h"

namespace {

double quadratic(const DPoint3& p) {
    return p.x * p.x + p.y + p.z * p.z;
}

const char* const exports = R"(    VTK(u) FILE = "b.vtk"
    CDF(u) POINTS = 5 FILE = "b.cdf"
    TECPLOT(u) FILE = "b.tec"
    TABLE(u) POINTS = (3, 4, 5) FILE = "b.tbl"
    TRANSFER(u) FILE = "b.xfr"
)";

struct Exports3d : BoxProblem {
    std::filesystem::path out(const char* name) const { return dir / name; }
    void SetUp() override {
        BoxProblem::SetUp();
        box.surfaces = {0, 0.5, 1};
        box.nx = 2, box.ny = 2, box.nz = {1, 1};
        box.materials = {1, 2};
        prepare_box(box_script(exports, {0, 0.5, 1}), quadratic, 2);
        ASSERT_TRUE(attempt([&] { DoPlot::do_exports(*pd, pd->export_list); })) << error;
    }
};

} // namespace

// VTK: the quadratic tetrahedra cut into eight linear ones, every node once per
// material, u the formula's value at each point; the volume is the block's.
TEST_F(Exports3d, VtkHoldsTheTetrahedraAndTheField) {
    if (!have_python_modules("meshio, vtk")) GTEST_SKIP() << "python3-meshio or python3-vtk9";
    const PythonRun r = run_python(
        dir,
        "import meshio, sys, vtk\n"
        "m = meshio.read(sys.argv[1])\n"
        "print(sum(len(c.data) for c in m.cells if c.type == 'tetra'), len(m.cells))\n"
        "u = m.point_data['u'].ravel()\n"
        "print(max(abs(u[i] - (p[0]**2 + p[1] + p[2]**2)) for i, p in enumerate(m.points)))\n"
        "r = vtk.vtkUnstructuredGridReader(); r.SetFileName(sys.argv[1]); r.ReadAllScalarsOn()\n"
        "r.Update(); g = vtk.vtkIntegrateAttributes(); g.SetInputConnection(r.GetOutputPort())\n"
        "g.Update(); print(g.GetOutput().GetCellData().GetArray('Volume').GetValue(0))\n",
        out("b.vtk").string());
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream in(r.output);
    int tets = 0, blocks = 0;
    double worst = 1, volume = 0;
    ASSERT_TRUE(in >> tets >> blocks >> worst >> volume) << r.output;
    EXPECT_EQ(tets, 8 * pd->mesh->ncells);
    EXPECT_EQ(blocks, 1);
    EXPECT_LT(worst, 1e-6); // single precision
    EXPECT_NEAR(volume, 1, 1e-6);
}

// netCDF: ncdump reads the 5 x 5 x 5 grid of the block with u at every point.
TEST_F(Exports3d, NetcdfReadsInNcdump) {
    REQUIRE_PROGRAM("ncdump");
    const std::string text_file = (dir / "dump.txt").string();
    ASSERT_EQ(run_program({"ncdump", out("b.cdf").string()}, text_file), 0) << read_text(text_file);
    const std::string dump = read_text(text_file);
    for (const char* dim : {"X = 5", "Y = 5", "Z = 5"})
        EXPECT_NE(dump.find(dim), std::string::npos) << dim << "\n" << dump;
    std::string values = dump.substr(dump.find(" u =") + 4);
    values = values.substr(0, values.find(';'));
    for (char& c : values)
        if (c == ',') c = ' ';
    std::istringstream in(values);
    // x outermost, z innermost.
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++)
            for (int k = 0; k < 5; k++) {
                double v = 0;
                ASSERT_TRUE(in >> v) << values;
                EXPECT_NEAR(v, quadratic({i / 4.0, j / 4.0, k / 4.0}), 1e-5) << i << j << k;
            }
}

// TecPlot: VTK's reader takes one zone per material, the two layers.
TEST_F(Exports3d, TecplotReadsInVtk) {
    if (!have_python_modules("vtk")) GTEST_SKIP() << "python3-vtk9 is not installed";
    const PythonRun r = run_python(dir,
                                   "import sys, vtk\n"
                                   "t = vtk.vtkTecplotReader(); t.SetFileName(sys.argv[1]); "
                                   "t.Update()\n"
                                   "o = t.GetOutput(); print(o.GetNumberOfBlocks())\n"
                                   "print(sum(o.GetBlock(i).GetNumberOfCells() for i in "
                                   "range(o.GetNumberOfBlocks())))\n",
                                   out("b.tec").string());
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream in(r.output);
    int zones = 0, cells = 0;
    ASSERT_TRUE(in >> zones >> cells) << r.output;
    EXPECT_EQ(zones, 2);
    EXPECT_EQ(cells, 8 * pd->mesh->ncells);
}

// TABLE: a script's TABLE reads the file back as a table of three coordinates whose
// values are u at the grid points.
TEST_F(Exports3d, TableReadsBackAsAScriptTable) {
    ASSERT_TRUE(read("TITLE 't'\nCOORDINATES\n    CARTESIAN3\nVARIABLES\n    w\n"
                     "DEFINITIONS\n    t = TABLE(\"b.tbl\")\nEQUATIONS\n    div(grad(w)) = 0\n"
                     "EXTRUSION\n    SURFACE z = 0\n    SURFACE z = 1\nBOUNDARIES\n    REGION 1\n"
                     "        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n"))
        << error;
    TableList& tables = pd->formulas->params.tables;
    ASSERT_EQ(tables.count(), 1);
    Table& t = tables[1];
    ASSERT_EQ(t.points(1), 3);
    ASSERT_EQ(t.points(2), 4);
    ASSERT_EQ(t.points(3), 5);
    for (int k = 1; k <= 5; k++)
        for (int j = 1; j <= 4; j++)
            for (int i = 1; i <= 3; i++) {
                const DPoint3 p = {t.coordinate(1)[i], t.coordinate(2)[j], t.coordinate(3)[k]};
                EXPECT_NEAR(t.values3[k][j][i], quadratic(p), 5.01e-11) << i << j << k;
            }
}

// TRANSFER: the program's reader takes the mesh back with its tetrahedra and gives
// u at points of both layers.
TEST_F(Exports3d, TransferReadsBackInTheProgram) {
    Transfer t;
    ASSERT_TRUE(t.read_file(out("b.xfr").string())) << t.error_text;
    ASSERT_TRUE(t.mesh);
    EXPECT_EQ(t.mesh->dim, 3);
    EXPECT_EQ(t.mesh->ncells, pd->mesh->ncells);
    for (const DPoint3& p : {DPoint3{0.3, 0.4, 0.2}, DPoint3{0.9, 0.1, 0.8}}) {
        double v = 0;
        ASSERT_TRUE(t.value_at(1, p, nullptr, v)) << p.x;
        EXPECT_NEAR(v, quadratic(p), 1e-9) << p.x << " " << p.z;
    }
}

// The TecPlot file of a plot mesh: one zone per material with its own node
// numbering, zone titles, time zones, appended zones, AcuMesh face tags;
// read back here and, when installed, by VTK's TecPlot reader.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "domain/Domain.h"
#include "domain/Face.h"
#include "plots/PlotMesh.h"
#include "plots/TecplotWriter.h"
#include "runtime/RTException.h"
#include "support/PythonReader.h"
#include "support/PlotMeshFixture.h"
#include "support/TempDirTest.h"

namespace {

// A final newline does not produce an extra empty entry, so the size of the result is the number
// of lines written and can be compared exactly.
std::vector<std::string> lines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string s; std::getline(in, s);)
        out.push_back(s);
    return out;
}

// Per block of the reader's output: name, points, cells, first cell type,
// the measure (length, area or volume) and the largest error of field "u"
// against x^2 + y, all on one line.
const char* const reader_script = R"(
import sys, vtk
from vtk.util.numpy_support import vtk_to_numpy as a
vtk.vtkObject.GlobalWarningDisplayOff()
r = vtk.vtkTecplotReader(); r.SetFileName(sys.argv[1]); r.Update()
o = r.GetOutput()
for i in range(o.GetNumberOfBlocks()):
    b = o.GetBlock(i)
    g = vtk.vtkIntegrateAttributes(); g.SetInputData(b); g.Update()
    cd = g.GetOutput().GetCellData()
    meas = [cd.GetArray(n).GetValue(0) for n in ('Length', 'Area', 'Volume') if cd.GetArray(n)]
    p = a(b.GetPoints().GetData()); u = a(b.GetPointData().GetArray('u'))
    err = abs(u - (p[:, 0]**2 + p[:, 1])).max()
    print(o.GetMetaData(i).Get(vtk.vtkCompositeDataSet.NAME()), b.GetNumberOfPoints(),
          b.GetNumberOfCells(), b.GetCellType(0), '%.6f' % meas[-1], err < 1e-5)
)";

class TecplotWriterTest : public TempDirTest {
protected:
    // Returns an empty string when Python or its modules are absent, which callers take as reader
    // not available. If the script does run and fails, the test fails here with its output.
    std::string read_back(const std::string& path) {
        if (!have_python_modules("vtk, numpy")) return "";
        const PythonRun r = run_python(dir, reader_script, path);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
};

// The field x^2 + y that reader_script checks against. It reads the node's own position and
// ignores the evaluation point passed in. The mesh is captured by reference, so it must outlive
// the returned function.
auto u_value(const PlotMesh& m) {
    return [&m](int, int n, int, const DPoint3&) {
        const DPoint3 p = m.pos[n];
        return p.x * p.x + p.y;
    };
}

} // namespace

TEST_F(TecplotWriterTest, OneZonePerMaterialReadByTheTecplotReader) {
    PlotMesh m(nullptr, 2, nullptr);
    two_material_square(m, 2);
    ASSERT_EQ(m.ncells, 8);
    const std::string path = (dir / "u.tec").string();
    TecOptions o;
    o.title = "square";
    o.materials = 3; // the third has no cells: no zone
    // An empty name makes the writer fall back to the title MATERIAL with the number, so this
    // covers a named and an unnamed region in one file.
    o.region_name = [](int r) { return std::string(r == 2 ? "left" : ""); };
    int polls = 0;
    o.poll = [&] { ++polls; };
    // The callback receives the field index from 0, then node, cell and evaluation point. Material
    // is a cell quantity, so the value at a shared node depends on which cell is passed.
    ASSERT_TRUE(
        write_tecplot(path, m, o, {{"u"}, {"mat"}}, [&](int f, int n, int c, const DPoint3& at) {
            EXPECT_EQ(at.y, m.pos[n].y); // no axisymmetric raise asked
            return f == 0 ? u_value(m)(f, n, c, at) : double(m.cellmat[c]);
        }));
    EXPECT_EQ(polls, 3);
    const auto l = lines(read_text(path));
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[0], "TITLE=\"square : u, mat\"");
    EXPECT_EQ(l[1], "VARIABLES=\"x\",\"y\",\"u\",\"mat\"");
    // Each half holds 6 nodes (the diagonal's three in both) and 4 triangles.
    EXPECT_EQ(l[2], "ZONE N=6 E=4 ET=TRIANGLE F=FEPOINT T=\"MATERIAL 1\"");
    // Two header lines, then per zone one zone line, six nodes and four triangles: 2 + 2 * 11 =
    // 24. An empty zone for the third material would add to this.
    ASSERT_EQ(l.size(), 2u + 2 * (1 + 6 + 4));
    EXPECT_EQ(l[13], "ZONE N=6 E=4 ET=TRIANGLE F=FEPOINT T=\"left\"");
    for (int z = 0; z < 2; z++) {
        // Node lines: x y u mat, the material of the zone; cells number 1..6.
        for (int i = 0; i < 6; i++) {
            std::istringstream in(l[size_t(3 + 11 * z + i)]);
            double x, y, u, mat;
            ASSERT_TRUE(in >> x >> y >> u >> mat);
            EXPECT_NEAR(u, x * x + y, 1e-5);
            // The diagonal nodes appear in both zones and must carry the material of the zone they
            // are written in, not that of whichever cell was visited first.
            EXPECT_EQ(mat, z + 1);
        }
        for (int i = 0; i < 4; i++) {
            std::istringstream in(l[size_t(9 + 11 * z + i)]);
            for (int k = 0, node; k < 3; k++) {
                ASSERT_TRUE(in >> node);
                // Cells refer to the numbering inside their zone. Mesh node numbers would run up
                // to 9 and fail here.
                EXPECT_TRUE(node >= 1 && node <= 6) << node;
            }
        }
    }
    const std::string got = read_back(path);
    // The text checks above have already run by now; only the comparison with the reader is
    // skipped.
    if (got.empty()) GTEST_SKIP() << "python3-vtk9 is not installed (scripts/install-deps.sh)";
    // Per line: zone name, 6 points, 4 cells, VTK cell type 5 for a triangle, the area of half the
    // square and whether u matches within 1e-5.
    EXPECT_EQ(got, "MATERIAL 1 6 4 5 0.500000 True\nleft 6 4 5 0.500000 True\n");
}

TEST_F(TecplotWriterTest, LinesTrianglesAndTetrahedraWithTheirMeasures) {
    struct Case {
        int dim;
        const char* header;
        const char* zone;
        const char* reader;
    };
    // The fourth number in the reader's output is the VTK cell type: 3 for a line, 5 for a
    // triangle, 10 for a tetrahedron. The measure after it is a length, area or volume, here 1, 1
    // and 1/6.
    const Case cases[] = {
        {1, "VARIABLES=\"r\",\"u\"", "ZONE N=3 E=2 ET=LINESEG F=FEPOINT T=\"MATERIAL 1\"",
         "MATERIAL 1 3 2 3 1.000000 True\n"},
        {2, "VARIABLES=\"x\",\"y\",\"u\"", "ZONE N=4 E=2 ET=TRIANGLE F=FEPOINT T=\"MATERIAL 1\"",
         "MATERIAL 1 4 2 5 1.000000 True\n"},
        {3, "VARIABLES=\"x\",\"y\",\"z\",\"u\"",
         "ZONE N=4 E=1 ET=TETRAHEDRON F=FEPOINT T=\"MATERIAL 1\"",
         "MATERIAL 1 4 1 10 0.166667 True\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dim);
        PlotMesh m(nullptr, c.dim, nullptr);
        if (c.dim == 1) {
            for (double x : {0.0, 0.5, 1.0})
                m.new_node({x, 0, 0}, 0);
            m.new_segment(1, 2, 1);
            m.new_segment(2, 3, 1);
        } else if (c.dim == 2) {
            for (DPoint3 p : {DPoint3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
                m.new_node(p, 0);
            m.new_triangle(1, 2, 3, 1);
            m.new_triangle(1, 3, 4, 1);
        } else {
            for (DPoint3 p : {DPoint3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}})
                m.new_node(p, 0);
            m.new_tetrahedron(1, 2, 3, 4, 1);
        }
        // The writer refuses cells with material 0, so each cell needs one before writing.
        for (int k = 1; k <= m.ncells; k++)
            m.cellmat[k] = 1;
        const std::string path = (dir / ("d" + std::to_string(c.dim) + ".tec")).string();
        TecOptions o;
        // The reader takes variables named x, y, z for coordinates, so only
        // the line's coordinate is renamed.
        if (c.dim == 1) o.coords[0] = "r";
        ASSERT_TRUE(write_tecplot(path, m, o, {{"u"}}, u_value(m)));
        const auto l = lines(read_text(path));
        ASSERT_GE(l.size(), 3u);
        EXPECT_EQ(l[1], c.header);
        EXPECT_EQ(l[2], c.zone);
        const std::string got = read_back(path);
        // A missing reader does not skip the test here, because the remaining dimensions still
        // have their text to check.
        if (!got.empty()) {
            EXPECT_EQ(got, c.reader);
        }
    }
}

TEST_F(TecplotWriterTest, TimeZonesAppendWithoutHeaderAndRaisedRadius) {
    PlotMesh m(nullptr, 2, nullptr);
    two_material_square(m, 2);
    const std::string path = (dir / "t.tec").string();
    TecOptions o;
    o.title = "heat";
    o.time_dependent = true;
    o.radius_axis = 2; // the radius along y: y below the tolerance is raised
    o.tolerance = 0.01;
    // Returning the evaluation point's y makes the raised radius visible in the file, while x must
    // arrive unchanged.
    auto value = [&](int, int n, int, const DPoint3& at) {
        EXPECT_EQ(at.x, m.pos[n].x);
        return at.y;
    };
    for (double t : {0.5, 1.0}) {
        o.time = t;
        // The first pass starts the file with its header and the second adds zones to it. With
        // append left off, the second time would replace the first.
        o.append = t > 0.5;
        ASSERT_TRUE(write_tecplot(path, m, o, {{"u"}}, value));
    }
    const std::string text = read_text(path);
    const auto l = lines(text);
    size_t titles = 0, zones = 0;
    for (const std::string& s : l) {
        titles += s.rfind("TITLE=", 0) == 0;
        zones += s.rfind("ZONE ", 0) == 0;
    }
    EXPECT_EQ(titles, 1u);
    // Two materials at two times give four zones under a single title.
    EXPECT_EQ(zones, 4u);
    EXPECT_EQ(l[2], "ZONE N=6 E=4 ET=TRIANGLE F=FEPOINT T=\"MATERIAL 1 TIME=0.5\"");
    EXPECT_EQ(l[3], "SOLUTIONTIME=0.5 STRANDID=1");
    // The strand number follows the material and not the time, so a region keeps the same strand
    // from one time to the next.
    EXPECT_NE(text.find("T=\"MATERIAL 2 TIME=1\"\nSOLUTIONTIME=1 STRANDID=2\n"), std::string::npos);
    // Nodes on y = 0 keep their coordinate and are evaluated at y = 0.01.
    for (size_t i = 4; i < 10; i++) {
        // The time line after the zone line moves the six node lines of the first zone to indices
        // 4 to 9.
        std::istringstream in(l[i]);
        double x, y, u;
        ASSERT_TRUE(in >> x >> y >> u);
        // A node on y = 0 is written with y = 0 but u = 0.01; elsewhere u equals y exactly.
        EXPECT_EQ(u, y == 0 ? 0.01 : y);
    }
    if (!have_python_modules("vtk")) return;
    const PythonRun r = run_python(dir, R"(
import sys, vtk
vtk.vtkObject.GlobalWarningDisplayOff()
r = vtk.vtkTecplotReader(); r.SetFileName(sys.argv[1]); r.Update()
o = r.GetOutput()
print(o.GetNumberOfBlocks(), sum(o.GetBlock(i).GetNumberOfCells() for i in range(4)))
)",
                                   path);
    EXPECT_EQ(r.status, 0) << r.output;
    // Four blocks with four triangles each give 16 cells, so the reader accepts the appended zones
    // as well.
    EXPECT_EQ(r.output, "4 16\n");
}

TEST_F(TecplotWriterTest, AcuMeshFaceTagsAndFailures) {
    Domain d(nullptr);
    d.faces.add(face_surface); // face 1
    d.faces.add(face_side);    // face 2
    PlotMesh m(nullptr, 3, nullptr);
    // The boundary ids in sbdid refer to faces of this domain, numbered from 1 in the order added.
    // The writer needs them to tell a surface from a side face.
    m.domain = &d;
    for (DPoint3 p : {DPoint3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}})
        m.new_node(p, 0);
    m.new_tetrahedron(1, 2, 3, 4, 1);
    m.cellmat[1] = 1;
    m.resolve_nabors3(0);
    m.build_side_lists(false);
    ASSERT_EQ(m.nsides, 4);
    // The marks are set through sidix, which maps side k of a cell to its entry in the side list.
    // Sides 3 and 4 stay unmarked and must come out as 0.
    m.sbdid[m.sidix(1, 1)] = 1; // on a surface: tagged
    m.sbdid[m.sidix(1, 2)] = 2; // on a side face: 0
    const std::string path = (dir / "a.acu").string();
    TecOptions o;
    o.surftags = true;
    auto zero = [](int, int, int, const DPoint3&) { return 0.0; };
    ASSERT_TRUE(write_tecplot(path, m, o, {{"u"}}, zero));
    auto l = lines(read_text(path));
    // Title, variables and zone line, then four nodes and one tetrahedron.
    ASSERT_EQ(l.size(), 3u + 4 + 1);
    // The tags follow the colon in the order of the cell's sides: side 1 has its face id 1, side 2
    // has 0 although its id is 2.
    EXPECT_EQ(l.back(), " 1 2 3 4 :  1 0 0 0");
    o.surftags = false;
    ASSERT_TRUE(write_tecplot(path, m, o, {{"u"}}, zero));
    EXPECT_EQ(lines(read_text(path)).back(), " 1 2 3 4");
    m.domain = nullptr;

    // A path that cannot be opened is reported by the return value, whereas bad mesh data below
    // raises an exception.
    EXPECT_FALSE(write_tecplot((dir / "no/such/dir/a.tec").string(), m, o, {{"u"}}, zero));
    m.cellmat[1] = 0;
    try {
        write_tecplot(path, m, o, {{"u"}}, zero);
        // Reached only when the writer returns normally, which would mean that the zero material
        // went unnoticed.
        ADD_FAILURE() << "a cell without a material was written";
    } catch (const RTException& e) {
        EXPECT_NE(std::string(e.message).find("Zero material index"), std::string::npos)
            << e.message;
    }
}

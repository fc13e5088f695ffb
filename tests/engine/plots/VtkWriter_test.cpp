// The legacy VTK file of a plot mesh: points per material, linear cells,
// values of closed-form fields, cutoffs, name and title mends, appended
// datasets, cells without a material; read back here and, when installed,
// by meshio.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plots/PlotMesh.h"
#include "plots/VtkWriter.h"
#include "runtime/RTException.h"
#include "support/PlotMeshFixture.h"
#include "support/TempDirTest.h"

namespace {

// Splits at whitespace and drops the line ends, so a test can find a keyword and read what follows
// it at fixed offsets, however the writer breaks its lines.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

// Finds the first exact match at or after from. A missing word gives w.size(), which is no valid
// index, so a caller has to test the result before it reads w[i + 1].
size_t find_word(const std::vector<std::string>& w, const std::string& s, size_t from = 0) {
    for (size_t i = from; i < w.size(); i++)
        if (w[i] == s) return i;
    return w.size();
}

class VtkWriterTest : public TempDirTest {};

} // namespace

TEST_F(VtkWriterTest, InterfaceNodesAreWrittenOncePerMaterialWithTheirValues) {
    PlotMesh m(nullptr, 2, nullptr);
    two_material_square(m);
    ASSERT_EQ(m.ncells, 8);
    const std::string path = (dir / "u.vtk").string();
    VtkOptions o;
    o.version = "Morvane8 8.0";
    o.script = "u.pde";
    o.title = "square";
    const std::vector<VtkField> fields = {{"u v", false}, {"mat", false}, {"g", true}};
    // The callback receives the field index, the node and the cell being written. The cell is what
    // lets a diagonal node give material 1 in one copy and 2 in the other. A scalar field sets
    // out[0] alone, the vector field g sets three components.
    ASSERT_TRUE(write_vtk(path, m, o, fields, [&](int f, int n, int c, double out[3]) {
        const DPoint3 p = m.pos[n];
        if (f == 0) out[0] = p.x * p.x + p.y;
        if (f == 1) out[0] = m.cellmat[c];
        if (f == 2) out[0] = 2 * p.x, out[1] = 1, out[2] = 0;
    }));
    // With a start position of 0, rfind can match at the beginning only, so the check is that the
    // text starts with these header lines.
    const std::string text = read_text(path);
    EXPECT_EQ(text.rfind("# vtk DataFile Version 3.0\nMorvane8 8.0 u.pde square\"\nASCII\n", 0),
              0u);
    const auto w = words(text);
    size_t i = find_word(w, "POINTS");
    ASSERT_LT(i, w.size());
    const int points = std::stoi(w[i + 1]);
    EXPECT_EQ(points, 9 + 3); // the diagonal's three nodes twice
    std::vector<DPoint3> xyz(static_cast<size_t>(points));
    // After POINTS come the count and the number type, so coordinates begin at i + 3; point 1 has
    // its x at i + 6.
    for (int k = 0; k < points; k++)
        xyz[size_t(k)] = {std::stod(w[i + 3 + 3 * k]), std::stod(w[i + 4 + 3 * k]),
                          std::stod(w[i + 5 + 3 * k])};
    i = find_word(w, "CELL_TYPES");
    ASSERT_EQ(w[i + 1], "8");
    for (int k = 0; k < 8; k++)
        EXPECT_EQ(w[i + 2 + size_t(k)], "5");
    // The legacy format separates its tokens by blanks, so the field "u v" has to appear as one
    // word.
    i = find_word(w, "u_v");
    ASSERT_LT(i, w.size()) << "blank in a data name kept";
    i += 4; // "float LOOKUP_TABLE default"
    for (int k = 0; k < points; k++) {
        const DPoint3 p = xyz[size_t(k)];
        EXPECT_NEAR(std::stod(w[i + size_t(k)]), p.x * p.x + p.y, 1e-6);
    }
    // Material values: the first points belong to material 1, the rest to 2;
    // a diagonal point appears with both.
    i = find_word(w, "mat") + 4;
    // Each triangle of the square holds its three diagonal nodes and half of the other six: 3 + 3
    // = 6 points per material, 12 in all.
    int ones = 0, twos = 0;
    for (int k = 0; k < points; k++)
        (w[i + size_t(k)] == "1" ? ones : twos)++;
    EXPECT_EQ(ones, 6);
    EXPECT_EQ(twos, 6);
    i = find_word(w, "VECTORS");
    ASSERT_LT(i, w.size());
    EXPECT_EQ(w[i + 1], "g");
    i = find_word(w, "CELL_DATA");
    EXPECT_EQ(w[i + 1], "8");

    // Debian's interpreter, where python3-meshio and python3-vtk9 install.
    if (std::system("/usr/bin/python3 -c 'import meshio, vtk' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-meshio or python3-vtk9 is not installed "
                        "(scripts/install-deps.sh installs them)";
    // Two independent readers load the file. The script sums the triangle areas from cross
    // products of meshio's points, then lets VTK integrate the area; both have to give the unit
    // square.
    const std::string out = (dir / "meshio.txt").string();
    const std::string cmd =
        "/usr/bin/python3 -c \"import meshio,sys,vtk; m=meshio.read(sys.argv[1]); "
        "import numpy as np; t=m.cells_dict['triangle']; p=m.points; "
        "a=sum(abs(np.cross(p[c[1]]-p[c[0]],p[c[2]]-p[c[0]])[2])/2 for c in t); "
        "r=vtk.vtkUnstructuredGridReader(); r.SetFileName(sys.argv[1]); r.Update(); "
        "i=vtk.vtkIntegrateAttributes(); i.SetInputConnection(r.GetOutputPort()); i.Update(); "
        "v=i.GetOutput().GetCellData().GetArray('Area').GetValue(0); "
        "print(len(p), len(t), '%.9f' % a, '%.6f' % v)\" " +
        path + " > " + out + " 2>&1";
    // The command sends its error output to the same file, so a failure shows the Python message.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_text(out);
    EXPECT_EQ(read_text(out), "12 8 1.000000000 1.000000\n");
}

TEST_F(VtkWriterTest, CutoffTitleLimitAndAppendedDatasets) {
    PlotMesh m(nullptr, 2, nullptr);
    for (DPoint3 p : {DPoint3{1e-12, 0, 0}, {1, 0, 0}, {0, 1, 0}})
        m.new_node(p, 0);
    // Nodes and cells are counted from 1: this is cell 1, on nodes 1, 2 and 3.
    m.new_triangle(1, 2, 3, 1);
    m.cellmat[1] = 1;
    const std::string path = (dir / "c.vtk").string();
    VtkOptions o;
    o.version = "V";
    o.script = "s.pde";
    o.title = std::string(300, 't');
    o.cutoff = 1e-10;
    const std::vector<VtkField> fields = {{"u", false}};
    // Node 1 is written first with the value 1, so the largest value is already 1 when 1e-12
    // arrives for node 2, and the limit is 1e-10.
    auto value = [&](int, int n, int, double out[3]) { out[0] = n == 1 ? 1 : 1e-12; };
    ASSERT_TRUE(write_vtk(path, m, o, fields, value));
    // The second call has to add a dataset without a second file header; the counts of DATASET and
    // "# vtk" below check this.
    o.append = true;
    ASSERT_TRUE(write_vtk(path, m, o, fields, value));
    const std::string text = read_text(path);
    // The version line is 26 characters and a line end, so the title line starts at offset 27.
    const size_t eol = text.find('\n', 27);
    EXPECT_EQ(eol - 27, 255u); // the title line cut to 255 characters
    const auto w = words(text);
    size_t i = find_word(w, "POINTS");
    EXPECT_EQ(w[i + 3], "0"); // 1e-12 below 1e-10 x size 1
    i = find_word(w, "default", i);
    EXPECT_EQ(w[i + 1], "1");
    EXPECT_EQ(w[i + 2], "0"); // 1e-12 below 1e-10 x the largest so far
    size_t datasets = 0, headers = 0;
    // Stepping one past each match keeps find from returning the same place again.
    for (size_t at = 0; (at = text.find("DATASET", at)) != std::string::npos; at++)
        ++datasets;
    for (size_t at = 0; (at = text.find("# vtk", at)) != std::string::npos; at++)
        ++headers;
    EXPECT_EQ(datasets, 2u);
    EXPECT_EQ(headers, 1u);
    EXPECT_FALSE(write_vtk((dir / "no/such/dir/x.vtk").string(), m, o, fields, value));
    // A cell without a material is refused, not written with point -1.
    m.cellmat[1] = 0;
    // Without append a writer that opened the file before checking the cells would have emptied
    // it. The comparison at the end shows that the check comes first.
    o.append = false;
    try {
        write_vtk(path, m, o, fields, value);
        ADD_FAILURE() << "a cell without a material was written";
    } catch (const RTException& e) {
        EXPECT_NE(std::string(e.message).find("Zero material index"), std::string::npos)
            << e.message;
    }
    EXPECT_EQ(read_text(path), text); // the file is left as it was
}

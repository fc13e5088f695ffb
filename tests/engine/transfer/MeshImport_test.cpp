// Mesh import from a transfer file: the imported tables equal the written
// ones; the header, control and domain checks refuse a file made for another
// problem, as script errors with trap on and as logged refusals with an
// emptied mesh with trap off.
#include <gtest/gtest.h>

#include "plotrecords/PlotKinds.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "support/LogCapture.h"
#include "support/TempDirTest.h"
#include "support/TransferFixtures.h"
#include "transfer/MeshImport.h"
#include "transfer/RestartFile.h"

namespace {

struct Import : TempDirTest {
    LogCapture log;
    PDEData pd{nullptr, "imp", "", 1, false};
    FieldMesh written;

    void SetUp() override {
        TempDirTest::SetUp();
        reset_problem();
        build_transfer_square(written, 2, 1, 2);
        tag_square_boundary(written);
    }
    // The running problem as the file was made for.
    void reset_problem() { set_square_problem(pd); }
    // Sets the domain's (one) mesh control.
    void control(double value, int region = 1) { set_mesh_control(*pd.domain, value, region); }
    // The file of the written mesh with the problem's header values, read back.
    std::unique_ptr<Transfer> file(int format = 8) {
        TransferContent ct = problem_content(pd);
        ct.format = format;
        auto t = std::make_unique<Transfer>();
        EXPECT_TRUE(t->read_text(written_text(dir.string(), ct, written, nullptr), "mesh.xfr"))
            << t->error_text;
        t->position = TextLoc(nullptr, 5, 12, 20, 12);
        return t;
    }
    // Imports with trap off: the reason it was refused ("" when imported).
    std::string refusal(Transfer& t, FieldMesh& into) {
        const size_t before = log.text().size();
        if (MeshImport::importmesh(pd, into, t, false)) return "";
        const std::string lines = log.text().substr(before);
        const size_t at = lines.find("MESH IMPORT ABORTED: ");
        if (at == std::string::npos) return lines;
        return lines.substr(at + 21, lines.find('\n', at) - at - 21);
    }
};

TEST_F(Import, TheImportedMeshHasTheWrittenTables) {
    auto t = file();
    pd.STARTTIME = 0;
    FieldMesh m;
    m.domain = pd.domain.get();
    ASSERT_TRUE(MeshImport::importmesh(pd, m, *t, true));
    ASSERT_EQ(m.nnodes, written.nnodes);
    ASSERT_EQ(m.ncells, written.ncells);
    ASSERT_EQ(m.nsides, written.nsides);
    for (int i = 1; i <= m.nnodes; i++) {
        EXPECT_EQ(m.pos.elem[i].x, written.pos.elem[i].x);
        EXPECT_EQ(m.pos.elem[i].y, written.pos.elem[i].y);
        EXPECT_EQ(m.nodekind.elem[i], written.nodekind.elem[i]);
        EXPECT_EQ(m.nbdid.elem[i], written.nbdid.elem[i]);
    }
    for (int c = 1; c <= m.ncells; c++) {
        EXPECT_EQ(m.cellreg.elem[c], written.cellreg.elem[c]);
        EXPECT_EQ(m.cellmat.elem[c], written.cellmat.elem[c]);
        for (int k = 1; k <= 3; k++) {
            EXPECT_EQ(m.nodix(c, k), written.nodix(c, k));
            EXPECT_EQ(m.sidix(c, k), written.sidix(c, k));
            EXPECT_EQ(m.nabor(c, k), written.nabor(c, k));
        }
    }
    for (int s = 1; s <= m.nsides; s++) {
        EXPECT_EQ(m.sidekind.elem[s], written.sidekind.elem[s]);
        EXPECT_EQ(m.sbdid.elem[s], written.sbdid.elem[s]);
        EXPECT_EQ(m.sidecells(s, 1), written.sidecells(s, 1));
        EXPECT_EQ(m.sidecells(s, 2), written.sidecells(s, 2));
    }
    for (int j = 1; j <= 4; j++)
        EXPECT_EQ(m.jnodelist[j].elem[1], written.jnodelist[j].elem[1]);
    EXPECT_EQ(m.borderfeatures.length(), 2);
    EXPECT_DOUBLE_EQ(pd.domain->default_cell, 0.1); // extent / NGRID
    EXPECT_NE(log.text().find("IMPORTMESH(mesh.xfr)"), std::string::npos);
    EXPECT_NE(log.text().find("Import Mesh Time="), std::string::npos);
}

TEST_F(Import, HeaderAndControlChecks) {
    struct Case {
        const char* what;
        std::function<void(PDEData&)> local; // the running problem differs so
        const char* reason;                  // "" imports
    };
    const std::vector<Case> cases = {
        {"same", [](PDEData&) {}, ""},
        {"NGRID", [](PDEData& p) { p.NGRID = 11; }, "Different NGRID"},
        {"ZCURVATURE", [](PDEData& p) { p.ZCURVATURE = 0.5; }, "Different ZCURVATURE"},
        {"GROW2D", [](PDEData& p) { p.GROW2D = 0.5; }, "Different GRID2D"},
        {"control within 1e-4", [this](PDEData&) { control(1.00009); }, ""},
        {"control beyond 1e-4", [this](PDEData&) { control(1.0003); }, "Mesh Controls Differ"},
        {"dynamic control", [this](PDEData&) { control(0); },
         "Dynamic Mesh Control not Importable"},
        {"control location", [this](PDEData&) { control(1.0, 2); },
         "Mesh control locations Differ"},
        {"control count",
         [](PDEData& p) {
             p.domain->spacing_values.resize(0, 0);
             p.domain->spacing_regions.resize(0, 0);
         },
         "Mesh Controls Differ"},
        {"joint position", [](PDEData& p) { p.domain->joints[3]->pos.x += 1e-3; },
         "Joint Position Differs"},
        {"edge joints", [](PDEData& p) { p.domain->edges[2]->end = 1; }, "Edge Joints Differ"},
        {"edge shape", [](PDEData& p) { p.domain->edges[2]->kind = edge_arc; },
         "Edge Shapes Differ"},
        {"regions", [](PDEData& p) { p.domain->regions[2]->void_flag = 1; }, "Region Lists Differ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_problem();
        auto t = file();
        c.local(pd);
        FieldMesh m;
        m.domain = pd.domain.get();
        EXPECT_EQ(refusal(*t, m), c.reason);
        if (*c.reason) {
            EXPECT_EQ(m.nnodes, 0);
            EXPECT_EQ(m.ncells, 0);
            // With trap on the same refusal is a script error at the file's reference.
            FieldMesh again;
            again.domain = pd.domain.get();
            try {
                MeshImport::importmesh(pd, again, *t, true);
                ADD_FAILURE() << "no script error";
            } catch (const RTException& e) {
                EXPECT_EQ(e.category, stop_parse);
                EXPECT_NE(std::string(e.message).find(std::string(c.reason) +
                                                      "\nTransferred mesh does not match local "
                                                      "domain!"),
                          std::string::npos)
                    << e.message;
            }
        }
    }
}

TEST_F(Import, WithoutAutomeshOrInFormatSixTheHeaderIsNotCompared) {
    auto t = file();
    pd.NGRID = 3;
    pd.AUTOMESH = 0;
    FieldMesh m;
    m.domain = pd.domain.get();
    EXPECT_EQ(refusal(*t, m), "");
}

TEST_F(Import, FilesThatCannotBeImported) {
    {
        // No nodes: refused at once, the domain untouched.
        FieldMesh empty;
        BasisTable::build();
        empty.set_basis(2, 2, 1);
        TransferContent ct = problem_content(pd);
        Transfer t;
        ASSERT_TRUE(t.read_text(written_text(dir.string(), ct, empty, nullptr), "e.xfr"));
        const double cell = pd.domain->default_cell;
        FieldMesh m;
        EXPECT_FALSE(MeshImport::importmesh(pd, m, t, true));
        EXPECT_NE(log.text().find("ABORT IMPORT, NODES=0\n"), std::string::npos);
        EXPECT_EQ(pd.domain->default_cell, cell);
    }
    {
        // Format 7 has no border scales.
        auto t = file(7);
        pd.AUTOMESH = 0;
        FieldMesh m;
        m.domain = pd.domain.get();
        EXPECT_FALSE(MeshImport::importmesh(pd, m, *t, true));
        EXPECT_NE(log.text().find("ABORT IMPORT, IMPORT_BSCALE FAILED\n"), std::string::npos);
    }
    {
        // A corner naming a joint the domain does not have.
        written.nbdid.elem[1] = 9;
        auto t = file();
        FieldMesh m;
        m.domain = pd.domain.get();
        EXPECT_EQ(refusal(*t, m), "Different Number of Joints");
        EXPECT_EQ(m.nnodes, 0);
        FieldMesh again;
        again.domain = pd.domain.get();
        EXPECT_EQ(raised_error([&] { MeshImport::importmesh(pd, again, *t, true); }).category,
                  int(stop_parse));
    }
}

TEST_F(Import, ARestartFileSetsTheStartTimeAndStep) {
    TransferContent ct = problem_content(pd);
    ct.time_dependent = true;
    ct.time = 2.5;
    ct.deltat = 0.5;
    Transfer t;
    ASSERT_TRUE(t.read_text(written_text(dir.string(), ct, written, nullptr), "r.xfr"));
    FieldMesh m;
    m.domain = pd.domain.get();
    ASSERT_TRUE(MeshImport::importmesh(pd, m, t, true));
    EXPECT_EQ(pd.STARTTIME, 2.5);
    EXPECT_DOUBLE_EQ(pd.DELTAT, 0.005);
}

} // namespace

namespace {

// A restart file's history matches a history plot by its expressions, points,
// start (unset in both), window and range as the file writes them (six
// digits), and an abscissa when the plot has one; the match gives the plot the
// file's samples and sequence number.
TEST(ImportHistory, AHistoryMatchesByItsTextsAndParameters) {
    PDEData pd{nullptr, "hist", "", 1, false};
    Transfer t;
    t.history_times = {0, 0.5};
    XferHistory x;
    x.points = 1;
    x.start = -1e37;
    x.window = 0.123457;
    x.attext = {"(0.5,0.5)"};
    x.funtext = {"u", "2*u"};
    x.histdat = {{1, 0.5}, {2, 1}};
    x.sequence = 7;
    t.histories = {x};
    auto plot = [&](double start, double window, const char* second) {
        auto h = std::make_unique<HistoryPlot>(plot_kind::history, &pd);
        h->start = start;
        h->window_width = window;
        h->at_labels.append("(0.5,0.5)");
        h->legends.append("u");
        h->legends.append(second);
        h->size_tables(2, 1);
        return h;
    };
    const struct {
        double start, window;
        const char* second;
        bool match;
    } cases[] = {
        {-1e37, 0.1234567, "2*u", true},  {-2e37, 0.123457, "2*u", true},
        {0, 0.1234567, "2*u", false},     {-1e37, 0.2, "2*u", false},
        {-1e37, 0.1234567, "3*u", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        auto h = plot(c.start, c.window, c.second);
        EXPECT_EQ(MeshImport::match_history(*h, t), c.match) << c.start << " " << c.window;
        if (!c.match) continue;
        ASSERT_EQ(h->curve(2, 1).length(), 2);
        EXPECT_EQ(h->curve(1, 1)[2], 0.5);
        EXPECT_EQ(h->curve(2, 1)[1], 2);
        EXPECT_EQ(h->sequence, 7);
    }
    // A plot with an abscissa matches only a history that has one.
    auto versus = plot(-1e37, 0.1234567, "2*u");
    versus->versus = 1;
    versus->abscissa_label.set("u");
    EXPECT_FALSE(MeshImport::match_history(*versus, t));
}

} // namespace

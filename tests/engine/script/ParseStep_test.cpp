// The parse step of a run, the hand-over of the SELECT and DEBUG stores to the
// problem, the end of the script and the first-use notices.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "analysis/Formulas.h"
#include "job/Control.h"
#include "math/RanfGenerator.h"
#include "trees/TreeNames.h"
#include "plotrecords/Plot.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "trees/IDRecord.h"
#include "script/PDEParser.h"
#include "reader/PDEParserData.h"
#include "script/ParseStep.h"
#include "script/ScriptActions.h"
#include "sparse/SolverControls.h"
#include "system/MasterMatrix.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"
#include "support/ScriptLines.h"
#include "support/TempDirTest.h"
#include "support/TransferFixtures.h"

namespace {

// Carries a copy of the selectors, because the store they come from ends with the parse function
// below.
struct Parsed : ParseOutcome {
    SelectorFields selectors;
};

// Parses lines (END is not added) with the given store settings.
Parsed parse(const std::vector<std::string>& lines, bool boundaries = true,
             ParseProblem* problem = nullptr) {
    // Used when the caller passes no problem of its own, so the store has one to refer to either
    // way.
    ParseProblem own;
    PDEParserData d(problem ? problem : &own);
    Formulas f(nullptr);
    d.formulas = &f;
    d.boundaries_seen = boundaries;
    // With this set, a script that runs out before END fails with "Unexpected End of File".
    d.eof_check = true;
    HeaderParser parser(&d);
    Parsed r;
    static_cast<ParseOutcome&>(r) = parse_lines(d, parser, lines);
    r.selectors = d.selectors;
    return r;
}

// Prints target=value without the width and cuts the value to an integer, so it suits lists of
// flags and whole numbers; 0.25 would show as 0.
std::string stores(const std::vector<DeferredStore>& list) {
    std::string s;
    for (const DeferredStore& d : list)
        s += d.target + "=" + std::to_string((int)d.value) + " ";
    return s;
}

TEST(SelectItems, GroupsAndCombinedSettings) {
    Parsed p = parse({"SELECT stagger rematrix=off PREFER_STABILITY", "END"});
    ASSERT_EQ(p.error, "");
    // The general list keeps the values the group had; the SELECT list the preferred group.
    EXPECT_EQ(stores(p.selectors.general),
              "REMATRIX=0 PREFER_STABILITY=1 PREFER_SPEED=0 REMATRIX=0 STAGGER=1 NRUPFIT=0 "
              "STEP_CONTROL=1 ");
    // The script's own rematrix=off is recorded first and the group's REMATRIX=1 comes after it,
    // so in this list the group has the last word. The word stagger by itself adds no entry to
    // either list; it is an immediate setting, checked next.
    EXPECT_EQ(stores(p.selectors.select), "REMATRIX=0 PREFER_SPEED=0 PREFER_STABILITY=1 "
                                          "REMATRIX=1 STAGGER=1 NRUPFIT=1 STEP_CONTROL=3 ");
    EXPECT_EQ(p.selectors.settings.at("STAGGER"), 1);

    p = parse({"SELECT bold italic bold=off featureplot=off modes=3 mergedist=0.5",
               "SELECT paintmaterials spectral_colors equilibrate smoothdist=2 fixdt=0.1", "END"});
    ASSERT_EQ(p.error, "");
    auto& s = p.selectors.settings;
    // bold and italic share one setting: after bold=off the value 1 that remains is the italic
    // part.
    EXPECT_EQ(s.at("FONT_STYLE"), 1);
    EXPECT_EQ(s.at("FEATUREPLOT"), 255);
    EXPECT_EQ(s.at("MODES"), 3);
    // Several items set a second name as well. modes=3 also turns on EIGENVALUE, mergedist=0.5
    // fills the three axis distances, and fixdt=0.1 sets DELTAT to 0.1 and FIXDT to 1.
    EXPECT_EQ(s.at("EIGENVALUE"), 1);
    for (const char* w : {"MERGEDIST", "XMERGEDIST", "YMERGEDIST", "ZMERGEDIST"})
        EXPECT_DOUBLE_EQ(s.at(w), 0.5) << w;
    // Some words are stored as the opposite of another setting: paintmaterials clears
    // PAINTREGIONS, and spectral_colors clears THERMAL_COLORS.
    EXPECT_EQ(s.at("PAINTREGIONS"), 0);
    EXPECT_EQ(s.at("THERMAL_COLORS"), 0);
    EXPECT_EQ(s.at("EQUILIBRATE"), 1);
    EXPECT_EQ(s.at("SCALING"), -11);
    EXPECT_EQ(s.at("SMOOTHINIT"), 1);
    EXPECT_DOUBLE_EQ(s.at("DELTAT"), 0.1);
    EXPECT_EQ(s.at("FIXDT"), 1);

    p = parse({"SELECT font = \"Times\" frob = \"x\"", "END"});
    EXPECT_EQ(p.error, "BAD SELECT ITEM");
    // Column 23 is where frob starts, so the string value of font before it was accepted.
    EXPECT_EQ(p.column, 23);
}

TEST(ParseStep, SelectAndDebugStoresLandInTheProblem) {
    JobRecord job;
    PDEData pd(&job, "job", "/tmp/", 1, false);
    Parsed p = parse({"SELECT ICCG OFF celllimit=2000 CELLLIMIT=5000 ngrid=12 aspect=2.5 threads=3",
                      "SELECT paintregions off newton=7 alias(x) = \"east\" splitnest=3",
                      "DEBUG(TREES[(2,3)] bcs=2 frob)", "END"});
    ASSERT_EQ(p.error, "");
    // Set to zero so that the checks below can tell a store that is merely queued from one that
    // has been applied.
    pd.solver_controls[0].precon = 0;
    pd.NEWTON = 0;
    // Immediate settings are written to the problem, the job or the program here. Deferred stores
    // are handed over as lists and change nothing until apply is called.
    ScriptParse::land_selectors(p.selectors, pd);
    EXPECT_EQ(pd.CELL_LIMIT, 2000);
    EXPECT_EQ(job.worker_count, 3);
    EXPECT_EQ(pd.NGRID, 12);
    EXPECT_DOUBLE_EQ(pd.ASPECT, 2.5);
    // paintregions off lands as its opposite, PAINTMATERIALS on.
    EXPECT_EQ(pd.PAINTMATERIALS, 1);
    // The coordinate names count from 0, so x is entry 0, whereas the debug lists checked below
    // count from 1.
    EXPECT_STREQ(pd.coordinate_names[0].c_str(), "east");
    // The deferred stores take effect when the lists are replayed.
    ASSERT_EQ(pd.deferred_general.length(), 2);
    // ICCG OFF and newton=7 are the two deferred items. They arrive in the general list and in the
    // first list; the second stays empty because the script has no INITIAL SELECT.
    EXPECT_EQ(pd.deferred_first.length(), 2);
    EXPECT_EQ(pd.deferred_second.length(), 0);
    EXPECT_EQ(pd.solver_controls[0].precon, 0);
    pd.deferred_general.apply();
    EXPECT_EQ(pd.solver_controls[0].precon, 3);
    EXPECT_EQ(pd.NEWTON, 7);
    // The unknown name frob is kept as a request like the others, which makes three.
    ASSERT_EQ(pd.debug_names.length, 3);
    EXPECT_STREQ(pd.debug_names[1].c_str(), "TREES");
    // TREES[(2,3)] is split over two parallel arrays, stage 2 in debug_cycles and level 3 in
    // debug_values.
    EXPECT_EQ(pd.debug_cycles[1], 2);
    EXPECT_EQ(pd.debug_values[1], 3);
    EXPECT_STREQ(pd.debug_names[3].c_str(), "FROB");
    EXPECT_EQ(pd.BCS, 2);
    // SPLITNEST is program-wide.
    EXPECT_EQ(global_data.split_nest, 3);
    // global_data outlives this test, so the value is put back for the tests that run after it.
    global_data.split_nest = 2;
}

// The settings that land outside the problem's own fields: the program-wide ones, the
// mesh's, the font and the job's random generator.
TEST(ParseStep, ProgramWideSettingsReachTheirTargets) {
    JobRecord job;
    PDEData pd(&job, "job", "/tmp/", 1, false);
    Parsed p = parse({"SELECT plotarcs=off coord_suffix minthread=3 rdebug=2 trackcell=17",
                      "SELECT serif random_seed=5 gray", "END"});
    ASSERT_EQ(p.error, "");
    ScriptParse::land_selectors(p.selectors, pd);
    EXPECT_FALSE(global_data.plot_arcs);
    EXPECT_TRUE(TreePrintSwitches::coord_suffix);
    EXPECT_EQ(global_data.min_thread, 3);
    EXPECT_EQ(global_data.rdebug, 2);
    EXPECT_EQ(pd.TRACKCELL, 17);
    EXPECT_EQ(pd.FONT, 1);
    EXPECT_EQ(pd.gray_code, 1);
    EXPECT_EQ(pd.random_seed_given, 1);
    // The job's generator restarts from the seed.
    RanfGenerator same;
    same.seed(5);
    // Two generators started from 5 must agree on their first draw; a job generator that had not
    // been reseeded would be expected to differ.
    EXPECT_EQ(job.random.ranf(), same.ranf());
    // The preset of the next run restores the program-wide defaults.
    Control::preset(pd);
    EXPECT_TRUE(global_data.plot_arcs);
    EXPECT_FALSE(TreePrintSwitches::coord_suffix);
    EXPECT_EQ(global_data.min_thread, 0);
    EXPECT_EQ(pd.random_seed_given, 0);
    EXPECT_EQ(pd.TRACKCELL, 0);
}

// Runs short scripts up to END or the end of the lines and checks which fault is reported and
// where. A column of 0 means that the column is not compared, and an empty message means that the
// script is accepted.
TEST(ScriptEnd, ChecksAtEndAndEndOfFile) {
    struct Case {
        std::vector<std::string> lines;
        bool boundaries;
        const char* message;
        int line, column;
    } cases[] = {
        {{"SELECT ngrid=3", "  END"}, false, "No BOUNDARIES Specified", 2, 3},
        // Both faults: the BOUNDARIES message comes first.
        {{"DEFINITIONS REPEAT i=1 TO 2", "END"}, false, "No BOUNDARIES Specified", 2, 1},
        {{"DEFINITIONS REPEAT i=1 TO 2", "END"}, true, "Unclosed REPEAT loop", 1, 13},
        {{"SELECT ngrid=3"}, true, "Unexpected End of File", 1, 0},
        {{"SELECT ngrid=3", "END 3"}, true, "", 0, 0},
        {{"SELECT ngrid=3", "END."}, true, "", 0, 0},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.lines, c.boundaries);
        EXPECT_EQ(p.error, c.message) << c.lines[0];
        // An accepted script has no error position to compare.
        if (!*c.message) continue;
        EXPECT_EQ(p.line, c.line) << c.lines[0];
        if (c.column) {
            EXPECT_EQ(p.column, c.column) << c.lines[0];
        }
    }
}

struct RestartFiles : TempDirTest {};

TEST_F(RestartFiles, TheRestartFileIsLookedForBesideTheScript) {
    ParseProblem p;
    // The folder ends in a slash because file names are appended to it directly, as the expected
    // messages show.
    p.folder = dir.string() + "/";
    p.script_name = "heat";
    // The statement's action, run on entries made for it.
    PDEParserData d(&p);
    PDEParser parser(&d);
    // No parse runs here, so the value entries that the action reads are made by hand and released
    // at the end of the test.
    d.resize_values(4);
    // Runs one action and returns its error text, or an empty string when it succeeds. Action 139
    // has no file name and falls back on the script's name; action 140 reads the name from entry
    // 3.
    auto run = [&](int action, const char* name) -> std::string {
        // Written on every call, so a name from an earlier call cannot remain in the entry.
        d.value(3).text = name ? name : "";
        ActionArgs a{parser, d, action, 1, action == 139 ? 1 : 4};
        try {
            ScriptActions::script_end(a);
        } catch (const RTException& e) {
            return e.message ? e.message : "";
        }
        return "";
    };
    // Without a name the file is the script name with _restart.xfr added: heat becomes
    // heat_restart.xfr.
    EXPECT_EQ(run(139, nullptr), "Missing Transfer File: " + p.folder + "heat_restart.xfr\n");
    p.consolidate_output = true;
    EXPECT_EQ(run(139, nullptr),
              "Missing Transfer File: " + p.folder + "heat_output/heat_restart.xfr\n");
    // consolidate_output is still on, yet a file named in the script is looked for in the script's
    // folder and not in heat_output.
    EXPECT_EQ(run(140, "old.xfr"), "Missing Transfer File: " + p.folder + "old.xfr\n");
    // Found, the file is read as the run's mesh transfer; a second mesh transfer
    // conflicts with it.
    write_field_file((dir / "old.xfr").string(), [](const DPoint3&) { return 0.0; });
    JobRecord job;
    PDEData pd(&job, "heat", p.folder.c_str(), 1, false);
    // A file that is found is filed with the problem, so the store needs one from here on. The
    // calls above ended before that point.
    d.pde = &pd;
    EXPECT_EQ(run(140, "old.xfr"), "");
    ASSERT_EQ(pd.transfer_requests.size(), 1u);
    EXPECT_EQ(pd.transfer_requests[0].kind, TransferRequest::restart);
    EXPECT_EQ(pd.transfer_requests[0].path, p.folder + "old.xfr");
    EXPECT_EQ(pd.mesh_transfer, 1);
    // The successful call left mesh_transfer at 1, and that makes the same statement fail the
    // second time.
    EXPECT_EQ(run(140, "old.xfr"), "Conflicting Mesh Transfers");
    d.release_values();
}

struct ScriptRun : TempDirTest {};

TEST_F(ScriptRun, TheParseStepReadsTheScriptIntoTheProblem) {
    JobRecord job;
    job.script_path = (dir / "run.pde").string().c_str();
    write_file("run.pde", "SELECT ngrid = 3 + 4 cubic\nDEBUG(PARSER=0)\n  END\n");
    {
        PDEData pd(&job, "run", (dir.string() + "/").c_str(), 1, false);
        try {
            ScriptParse::parse_script(pd);
            // Records the failure without leaving the test, so the checks after the try block
            // still run.
            ADD_FAILURE() << "a script without BOUNDARIES was accepted";
        } catch (const RTException& e) {
            EXPECT_STREQ(e.message, "No BOUNDARIES Specified");
            ASSERT_NE(e.position, nullptr);
            EXPECT_EQ(e.position->start_line, 3);
            EXPECT_EQ(e.position->start_column, 3);
        }
        // The formulas, the domain and the store are made before the parse and stay with the
        // problem after it fails; the store points back to both the problem and its formulas.
        EXPECT_NE(pd.formulas.get(), nullptr);
        EXPECT_NE(pd.domain.get(), nullptr);
        ASSERT_NE(pd.parse_store.get(), nullptr);
        EXPECT_EQ(pd.parse_store->pde, &pd);
        EXPECT_EQ(pd.parse_store->formulas, pd.formulas.get());
    }
    // With the domain read (the store says so here), the stores land in the problem.
    PDEData pd(&job, "run", (dir.string() + "/").c_str(), 1, false);
    // This first parse is expected to fail. It is run for the store it leaves in pd, which the
    // next lines adjust and the second parse uses again.
    EXPECT_THROW(ScriptParse::parse_script(pd), RTException);
    pd.parse_store->boundaries_seen = true;
    // Emptied so that the second parse starts with no items from the first; otherwise PARSER could
    // be listed twice and the length check below would fail.
    pd.parse_store->selectors = SelectorFields();
    ScriptParse::parse_script(pd);
    EXPECT_EQ(pd.NGRID, 7);
    EXPECT_EQ(pd.ORDER, 3);
    ASSERT_EQ(pd.debug_names.length, 1);
    EXPECT_STREQ(pd.debug_names[1].c_str(), "PARSER");
    // A failure inside a SUM leaves its index with the store, not in the problem's names.
    write_file("sum.pde", "DEFINITIONS\n  a = SUM(i, 1, 3, i +\nEND\n");
    {
        JobRecord sum_job;
        sum_job.script_path = (dir / "sum.pde").string().c_str();
        PDEData sum(&sum_job, "sum", (dir.string() + "/").c_str(), 1, false);
        EXPECT_THROW(ScriptParse::parse_script(sum), RTException);
        EXPECT_EQ(sum.symbols.find("I", 1), nullptr);
    }
    // The same pd is parsed again with its flag for BOUNDARIES still set, so the missing END is
    // the fault that gets reported.
    write_file("run.pde", "SELECT ngrid = 3\n");
    try {
        ScriptParse::parse_script(pd);
        ADD_FAILURE() << "a script without END was accepted";
    } catch (const RTException& e) {
        EXPECT_STREQ(e.message, "Unexpected End of File");
    }
}

// Puts a Config of its own in place of the program's for the length of a test. The preference file
// lies in the temporary folder, so recording a preference does not touch the settings of the
// person running the tests.
struct Notices : TempDirTest {
    Config config;
    Config* saved = nullptr;
    void SetUp() override {
        // The base class goes first because dir is needed for the file path below.
        TempDirTest::SetUp();
        saved = global_data.config;
        config.file_path = (dir / "morvane8.ini").string().c_str();
        global_data.config = &config;
    }
    void TearDown() override {
        // The pointer is restored before the fixture, and config with it, is destroyed; left in
        // place it would dangle. silent is reset here too, so a test that stops halfway does not
        // leave it on.
        global_data.config = saved;
        global_data.silent = false;
        TempDirTest::TearDown();
    }
};

// Without a terminal and without an interactive page the notice is logged, the
// preference recorded and the run goes on; a silent run never shows it.
// Immediate settings take effect as the script is read: a plot made after a SELECT
// takes its contour count, colour mode and font.
TEST_F(ScriptRun, PlotsSeeTheSettingsReadBeforeThem) {
    JobRecord job;
    job.script_path = (dir / "plots.pde").string().c_str();
    write_file("plots.pde", "SELECT CONTOURS = 5 GRAY SERIF\nVARIABLES u\n"
                            "EQUATIONS div(grad(u)) + 1 = 0\nBOUNDARIES REGION 1\n"
                            "  START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO CLOSE\n"
                            "PLOTS CONTOUR(u) CONTOUR(u) BLACK\nEND\n");
    PDEData pd(&job, "plots", (dir.string() + "/").c_str(), 1, false);
    // Brings the settings to their defaults before the script is read; run after the parse, it
    // could undo what SELECT had set.
    Control::preset(pd);
    ScriptParse::parse_script(pd);
    ASSERT_TRUE(pd.plots);
    // Plots count from 1 in script order: a is the plain contour plot and b the one marked BLACK.
    const Plot* a = (*pd.plots)[1];
    const Plot* b = (*pd.plots)[2];
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->contours, 5);
    EXPECT_EQ(a->style.palette_kind, PlotStyle::grey_ramp);
    EXPECT_EQ(a->style.font_id, 1);
    EXPECT_EQ(b->style.palette_kind, PlotStyle::two_greys); // the plot's own qualifier
}

TEST_F(Notices, AFirstUseNoticeDoesNotStopARunNobodyWatches) {
    // With a terminal on standard input somebody may be watching, and the unattended behaviour
    // tested here would not apply.
    if (isatty(STDIN_FILENO)) GTEST_SKIP() << "standard input is a terminal";
    TextLoc at;
    global_data.silent = true;
    // A silent run returns false and leaves the preference at 0, so the notice is still due in a
    // later run that is not silent.
    EXPECT_FALSE(ScriptActions::first_use_notice(at, &Config::atan2_order,
                                                 ScriptActions::atan2_notice, false));
    EXPECT_EQ(config.atan2_order, 0);
    global_data.silent = false;
    // Returns true because the notice was given. The preference becomes 1 and is written to the
    // file under [ATAN2].
    EXPECT_TRUE(ScriptActions::first_use_notice(at, &Config::atan2_order,
                                                ScriptActions::atan2_notice, false));
    EXPECT_EQ(config.atan2_order, 1);
    std::ifstream in(dir / "morvane8.ini");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[ATAN2]"), std::string::npos) << text;
    // With the preference now at 1 the same call returns false: the notice is given once.
    EXPECT_FALSE(ScriptActions::first_use_notice(at, &Config::atan2_order,
                                                 ScriptActions::atan2_notice, false));
}

} // namespace

// Every solver selector lands where the global system and the solvers read it.
TEST(ParseStep, SolverSelectorsReachTheirReaders) {
    // The default_lanczos2 selector changes this program-wide variable, so its value is kept and
    // put back at the end.
    const int saved_default = sparse_fallback_method;
    JobRecord job;
    PDEData pd(&job, "job", "/tmp/", 1, false);
    Parsed p = parse({"SELECT nonlinear nonsymmetric nrupfit=on rematrix renormalize=off",
                      "SELECT upwind=off symmetrize direct mkl=off vandenberg cg_random",
                      "SELECT blockprecon=4 direct_limit=123 direct_blimit=7 newton=9 linupdate=3",
                      "SELECT changeclamp=2.5 changelim=0.25 nrminstep=0.1 nrslope=0.2",
                      "SELECT curvature_error prefer_stability fallback default_lanczos2",
                      "SELECT scaling=21 fullbmatrix matrixlabels=off groupload=off",
                      "SELECT scalerange=off iterate=77 cellscale=2 inserttrigger=1.5",
                      "DEBUG(mmx mxmodes mxcond)", "PRINT(matrix15)", "END"});
    ASSERT_EQ(p.error, "");
    ScriptParse::land_selectors(p.selectors, pd);
    // The order matters. With PREFER_STABILITY the general list carries the group's former values,
    // such as STEP_CONTROL=1, and the SELECT list the preferred ones, such as STEP_CONTROL=3.
    // Applied second, the SELECT list decides, and 3 is expected below.
    pd.deferred_general.apply();
    pd.deferred_first.apply();
    // Pairs a label with a pointer to a member of PDEData, so one loop can check many fields and
    // name the one that fails. The integer fields need a table of their own because a member
    // pointer is tied to the type of its field.
    struct Byte {
        const char* name;
        uint8_t PDEData::*field;
        int expect;
    } bytes[] = {{"NONLINEAR", &PDEData::NONLINEAR, 1},
                 {"NONSYMMETRIC", &PDEData::NONSYMMETRIC, 1},
                 {"NRUPFIT", &PDEData::NRUPFIT, 1},
                 {"REMATRIX", &PDEData::REMATRIX, 1},
                 {"RENORMALIZE", &PDEData::RENORMALIZE, 0},
                 {"UPWIND", &PDEData::UPWIND, 0},
                 {"SYMMETRIZE", &PDEData::SYMMETRIZE, 1},
                 {"PREFER_STABILITY", &PDEData::PREFER_STABILITY, 1},
                 {"STAGGER", &PDEData::STAGGER, 1},
                 {"FULLBMATRIX", &PDEData::FULLBMATRIX, 1},
                 {"MATRIXLABELS", &PDEData::MATRIXLABELS, 0},
                 {"GROUPLOAD", &PDEData::GROUPLOAD, 0},
                 {"SCALERANGE", &PDEData::SCALERANGE, 0},
                 {"CELLSCALE given", &PDEData::CELLSCALE_given, 1},
                 {"PRINT MATRIX", &PDEData::print_matrix, 1},
                 {"DEBUG MMX", &PDEData::MATRICES, 1},
                 {"DEBUG MXMODES", &PDEData::MXMODES, 1},
                 {"DEBUG MXCOND", &PDEData::MXCOND, 1}};
    for (const Byte& b : bytes)
        EXPECT_EQ(pd.*(b.field), b.expect) << b.name;
    // Some values are derived from a word in the script: curvature_error gives error kind 2,
    // prefer_stability gives step preference 3, and matrix15 asks for 15 and is stored as 16
    // digits.
    struct Int {
        const char* name;
        int32_t PDEData::*field;
        int expect;
    } ints[] = {{"NEWTON", &PDEData::NEWTON, 9},
                {"LINUPDATE", &PDEData::LINUPDATE, 3},
                {"STEP_CONTROL", &PDEData::step_preference, 3},
                {"ERROR_ESTIMATE", &PDEData::error_kind, 2},
                {"SCALING", &PDEData::SCALING, 21},
                {"ITERATE", &PDEData::ITERATE, 77},
                {"PRINT MATRIX15 digits", &PDEData::print_digits, 16}};
    for (const Int& i : ints)
        EXPECT_EQ(pd.*(i.field), i.expect) << i.name;
    EXPECT_DOUBLE_EQ(pd.CHANGECLAMP, 2.5);
    EXPECT_DOUBLE_EQ(pd.CHANGELIM, 0.25);
    EXPECT_DOUBLE_EQ(pd.NRMINSTEP, 0.1);
    EXPECT_DOUBLE_EQ(pd.NRSLOPE, 0.2);
    EXPECT_DOUBLE_EQ(pd.CELLSCALE, 2);
    EXPECT_DOUBLE_EQ(pd.INSERTTRIGGER, 1.5); // a factor, not truncated
    EXPECT_EQ(sparse_fallback_method, method_lanczos2);

    // The global system takes the solver controls and the FALLBACK setting.
    MasterMatrix mm;
    // Already true before set_controls is called, so it comes from the program-wide setting and
    // not from the controls. The matrix therefore has to be made after the selectors have landed.
    EXPECT_TRUE(mm.fallback);
    mm.set_controls(pd.solver_controls[0]);
    EXPECT_TRUE(mm.direct);
    EXPECT_FALSE(mm.dense_library);
    EXPECT_EQ(mm.direct_limit, 123);
    EXPECT_EQ(mm.direct_small_limit, 7);
    EXPECT_EQ(mm.solve_settings.method, method_vandenberg);
    // blockprecon=4 has two effects, choosing the block preconditioner here and giving the block
    // size 4 checked below.
    EXPECT_EQ(mm.solve_settings.precon, precon_blockinv);
    EXPECT_EQ(mm.solve_settings.shadow, 1);
    EXPECT_EQ(mm.solve_settings.block_size, 4);
    // The block size merges the block list of the numbering.
    mm.VCRowmap.Resize(3, 3);
    for (int v = 1; v <= 3; v++) {
        mm.VCRowmap[v].resize(2, 2);
        mm.VCRowmap[v].fill(0);
    }
    // Two variables at two positions make 2 x 2 = 4 unknowns. With a block size of 4 they fit in
    // one merged block, which is what the length 1 and the entry 4 below say.
    for (int c = 1; c <= 2; c++)
        for (int v = 1; v <= 2; v++)
            mm.map_unknown('I', v, c);
    mm.map_matrix();
    ASSERT_EQ(mm.merged_blocks.length(), 1);
    EXPECT_EQ(mm.merged_blocks[1], 4);

    // Both program-wide solver settings are put back, since a matrix made by a later test would
    // otherwise start with them.
    fallback_setting = false;
    sparse_fallback_method = saved_default;
}

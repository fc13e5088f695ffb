// Bad transfer files: each is refused whole with a message naming the file,
// the line and the reason, and nothing of it is kept.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <sys/resource.h>

#include "support/TempDirTest.h"
#include "support/TransferFixtures.h"
#include "text/AtomicFile.h"

namespace {

// Breaks a valid transfer file in many ways and checks how the reader, the transfer list and the
// writer report failure. SetUp writes one good text with a field, a global, a time, one history
// and a domain. The helpers edit, cut, field and drop return changed copies of it, so `good`
// itself stays intact for each case. The texts go through Transfer::read_text or
// TransferList::load, and the tests check the message, the line number and what is left
// afterwards. The last test turns to the writer and provokes failures in the file system.
struct BadFiles : TempDirTest {
    std::string good;
    void SetUp() override {
        TempDirTest::SetUp();
        FieldMesh m;
        // Two divisions a side give 3 x 3 = 9 nodes, 4 squares cut into 8 triangles, and 16 sides.
        // The ranges and counts in the expected messages below come from these numbers.
        build_transfer_square(m, 1, 1, 2);
        Domain d(nullptr);
        build_transfer_domain(d);
        PointField f([](const DPoint3& p) { return p.x - 2 * p.y; });
        TransferContent ct;
        ct.domain = &d;
        ct.variables = {{"u", true, 0}, {"g", false, 3}};
        ct.time_dependent = true;
        // Two sample times go with the two values in histdat, so the file gets a history block
        // that can be damaged too.
        ct.history_times = {0, 1};
        XferHistory h;
        h.funtext = {"u"};
        h.histdat = {{1, 2}};
        ct.histories = {h};
        good = written_text(dir.string(), ct, m, &f);
    }
};

// The text with the first `from` after `after` replaced by `to`.
std::string edit(const std::string& text, const std::string& after, const std::string& from,
                 const std::string& to) {
    // An empty `after` is found at position 0, so the search for `from` then covers the whole
    // text.
    const size_t a = text.find(after);
    EXPECT_NE(a, std::string::npos) << after;
    const size_t at = text.find(from, a);
    EXPECT_NE(at, std::string::npos) << from;
    std::string out = text;
    out.replace(at, from.size(), to);
    return out;
}

// The text cut in the middle of the line after `after`.
std::string cut(const std::string& text, const std::string& after) {
    // The marker line stays whole and the line below it loses its second half: of 20 characters,
    // 10 remain, with no line end. The text therefore stops inside a block and not neatly between
    // two.
    const size_t a = text.find(after);
    EXPECT_NE(a, std::string::npos) << after;
    const size_t line = text.find('\n', a) + 1;
    return text.substr(0, line + (text.find('\n', line) - line) / 2);
}

// The text with word `column` (0-based) of the line `row` lines below the
// first line holding `header` replaced by value.
std::string field(const std::string& text, const std::string& header, int row, int column,
                  const std::string& value) {
    size_t at = text.find(header);
    EXPECT_NE(at, std::string::npos) << header;
    // Goes back to the start of the line, as the header word usually follows a count. On the first
    // line rfind returns npos, and adding 1 wraps to 0, the start of the text.
    at = text.rfind('\n', at) + 1;
    // Row 0 is the header line itself; the history count case uses it to change a number there.
    for (int r = 0; r < row; r++)
        at = text.find('\n', at) + 1;
    const size_t end = text.find('\n', at);
    // The line is split at blanks and joined again with single spaces, so its column alignment is
    // lost. This works because the reader takes words, not fixed columns.
    std::istringstream words(text.substr(at, end - at));
    std::vector<std::string> w;
    for (std::string x; words >> x;)
        w.push_back(x);
    EXPECT_LT(size_t(column), w.size()) << header;
    // The value may itself contain a blank and then becomes two words, as with "- 3" for a
    // boundary id.
    w[size_t(column)] = value;
    std::string line;
    for (const std::string& x : w)
        line += " " + x;
    return text.substr(0, at) + line + text.substr(end);
}

int line_of(const std::string& text, const std::string& what) {
    const size_t at = text.find(what);
    return 1 + int(std::count(text.begin(), text.begin() + long(at), '\n'));
}

// The baseline for the other cases: as the unchanged text reads without error, a refusal elsewhere
// is due to the damage done to it.
TEST_F(BadFiles, GoodFileReads) {
    Transfer t;
    ASSERT_TRUE(t.read_text(good, "good.xfr")) << t.error_text;
    EXPECT_EQ(t.mesh->ncells, 8);
    // The brace comment of a header opens the file for a reader to skip.
    Transfer commented;
    // The comment spans two lines, so skipping just the first line would not be enough.
    ASSERT_TRUE(commented.read_text("{ 'run' exported by\n a console run }\n" + good, "c.xfr"))
        << commented.error_text;
    EXPECT_EQ(commented.mesh->ncells, 8);
}

// The text without the block that starts at the line holding `header` and
// its `rows` further lines.
std::string drop(const std::string& text, const std::string& header, int rows) {
    size_t at = text.find(header);
    EXPECT_NE(at, std::string::npos) << header;
    at = text.rfind('\n', at) + 1;
    size_t end = at;
    // Runs rows + 1 times to take the header line as well: 4 rows after JOINTS remove five lines,
    // and 0 rows remove the header alone.
    for (int r = 0; r <= rows; r++)
        end = text.find('\n', end) + 1;
    return text.substr(0, at) + text.substr(end);
}

TEST_F(BadFiles, OptionalHeaderEntriesMayBeLeftOutAndMinusMayStandAlone) {
    std::string text = drop(good, " FLAGS ", 0);
    // One further row, because the DELTAT line follows the TIME line and has to go with it.
    text = drop(text, " TIME = ", 1);
    text = drop(text, " MESHCONTROLS ", 0);
    text = drop(text, " JOINTS ", 4);
    text = drop(text, " EDGES ", 4);
    text = drop(text, " REGIONS ", 2);
    // A boundary id written as "-" and its number.
    text = field(text, " NODES", 1, 4, "- 3");
    Transfer t;
    ASSERT_TRUE(t.read_text(text, "short.xfr")) << t.error_text << "\n" << text;
    EXPECT_TRUE(t.xflags.empty());
    EXPECT_FALSE(t.has_time);
    EXPECT_TRUE(t.joints.empty());
    EXPECT_EQ(t.mesh->nbdid.elem[1], -3);
    EXPECT_EQ(t.mesh->ncells, 8);
}

// Runs each damaged text through a fresh Transfer and checks the form of the message, the reason
// and, where given, the line.
TEST_F(BadFiles, EachIsAnErrorNamingFileLineAndReason) {
    struct Case {
        const char* what;
        std::string text;
        // An empty reason matches any message, since find("") returns 0. The truncated texts use
        // it, as the cut can surface as different errors.
        const char* reason;
        int line; // 0: not checked
    };
    // A cell row holds its number, flags, three node links (columns 2 to 4), three side links (5
    // to 7), three neighbours (8 to 10), region (11) and material (12). Row 1 is the first line
    // below the header, so a bad link there is expected at line_of(header) + 1. Changing the grid
    // in SetUp changes the counts and ranges written out here.
    const std::vector<Case> cases = {
        {"truncated in the header", cut(good, " VARIABLES"), "", 0},
        {"truncated in JOINTS", cut(good, " JOINTS"), "", 0},
        {"truncated in EDGES", cut(good, " EDGES"), "", 0},
        {"truncated in REGIONS", cut(good, " REGIONS"), "", 0},
        {"truncated in NODES", cut(good, " NODES"), "", 0},
        {"truncated in SIDES", cut(good, " SIDES"), "", 0},
        {"truncated in CELLS", cut(good, " CELLS"), "", 0},
        {"truncated in COEFFICIENTS", cut(good, " COEFFICIENTS"), "", 0},
        {"truncated in HISTORIES", cut(good, " HISTORY "), "", 0},
        {"truncated in BORDERS", cut(good, " BSCALE 1"), "", 0},
        {"no ENDFILE", good.substr(0, good.find("0 ENDFILE")), "Integer expected", 0},
        {"ENDFILE before the mesh",
         good.substr(0, good.rfind('\n', good.find(" JOINTS")) + 1) + " 0 ENDFILE\n",
         "MESHDOF count 9 with no mesh cells", 0},
        {"node count beyond the lines", edit(good, "", " 9 NODES", " 999999999 NODES"),
         "NODES count 999999999 exceeds what the file holds", line_of(good, " 9 NODES")},
        {"cell count beyond the lines", edit(good, "", " 8 CELLS", " 100000 CELLS"),
         "CELLS count 100000 exceeds what the file holds", 0},
        {"negative count", edit(good, "", " 16 SIDES", " -16 SIDES"), "Negative SIDES count", 0},
        {"negative node link", field(good, " CELLS", 1, 2, "-1"), "Node link -1 out of range 1..9",
         line_of(good, " CELLS") + 1},
        {"too large node link", field(good, " CELLS", 2, 3, "99"), "Node link 99 out of range 1..9",
         line_of(good, " CELLS") + 2},
        {"zero node link", field(good, " CELLS", 1, 4, "0"), "Illegal Zero node link", 0},
        {"too large side link", field(good, " CELLS", 1, 5, "77"),
         "Side link 77 out of range 1..16", 0},
        {"zero side link", field(good, " CELLS", 1, 5, "0"), "Illegal Zero side link", 0},
        {"neighbour beyond the cells", field(good, " CELLS", 1, 8, "-9"),
         "Neighbour -9 out of range -8..8", 0},
        {"side of three cells", field(field(good, " CELLS", 1, 5, "9"), " CELLS", 2, 5, "9"), "",
         0},
        {"region zero", field(good, " CELLS", 3, 11, "0"), "Region 0 out of range 1..2", 0},
        {"material beyond MATERIALS", field(good, " CELLS", 3, 12, "3"),
         "Material 3 out of range 0..2", 0},
        {"side flags beyond a byte", field(good, " SIDES", 1, 1, "4096"),
         "Side flags 4096 out of range", 0},
        {"coefficient beyond MESHDOF", field(good, " COEFFICIENTS", 1, 0, "10"),
         "Coefficient 10 out of range 1..9", 0},
        {"node coefficient zero", field(good, " NODES", 2, 5, "0"),
         "Node coefficient 0 out of range 1..9", 0},
        {"coefficient set beyond MATERIALS", edit(good, "", " COEFFICIENTS 1", " COEFFICIENTS 5"),
         "Coefficient set 5 out of range 1..2", 0},
        {"border node beyond the nodes", field(good, " BNODES 1", 1, 0, "4000"),
         "Border node 4000 out of range 1..9", 0},
        {"border run beyond the list", field(good, " BSCALE 1", 1, 0, "-7"), "Border scale run 7..",
         0},
        {"joint node beyond the nodes", field(good, " JOINTS", 1, 2, "55"),
         "Joint node 1: link 55 out of range 0..9", line_of(good, " JOINTS") + 1},
        {"edge joint beyond the joints", field(good, " EDGES", 2, 2, "9"),
         "Edge joint 2: link 9 out of range 0..4", line_of(good, " EDGES") + 2},
        {"region base beyond the regions", field(good, " REGIONS", 2, 1, "5"),
         "Region base 2: link 5 out of range 0..2", 0},
        {"history count beyond the file", field(good, " HISTORIES", 0, 2, "99999999"),
         "History sample count 99999999 exceeds what the file holds", 0},
        {"wrong keyword", edit(good, "", " NODES {", " NODEZ {"), "Illegal Data Block Header NODEZ",
         line_of(good, " NODES {")},
        {"version below 5", edit(good, "", "v800", "v400"), "Old file format no longer supported",
         1},
        {"version above 8", edit(good, "", "v800", "v900"), "Version Error", 1},
        {"another product", edit(good, "", "Morvane v800", "Other v800"), "Version Error", 1},
        {"node misnumbered", edit(good, " NODES", "\n 4 ", "\n 3 "), "Node Misnumbered", 0},
        {"3D basis in 2D", edit(good, "", " 4 BASIS tri3", " 9 BASIS tet10"),
         "Inconsistent Basis Dimension", 0},
        {"basis tag", edit(good, "", "BASIS tri3", "BASIS tri6"), "BASIS Tag mismatch", 0},
        {"bad border region", edit(good, "", " BNODES 2", " BNODES 3"), "Bad Border Region Number",
         0},
        {"block out of order", edit(good, "", " SIDES ", " LEGS "), "LEGS in a file of dimension 2",
         0},
        {"missing variable name", edit(good, " VARIABLES", " u\n", " 7\n"), "Name Expected", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transfer t;
        // Fatal, because an accepted text leaves no error to examine.
        ASSERT_FALSE(t.read_text(c.text, "bad.xfr"));
        // A search backwards from position 0 can match only at 0, so this tests that the message
        // starts with the text.
        EXPECT_EQ(t.error_text.rfind("Invalid Transfer File\n 'bad.xfr':\n ", 0), 0u)
            << t.error_text;
        EXPECT_NE(t.error_text.find(c.reason), std::string::npos) << t.error_text;
        // The line in the message and the error_line member must agree, whatever line it is.
        EXPECT_NE(t.error_text.find("at line " + std::to_string(t.error_line)), std::string::npos);
        EXPECT_GT(t.error_line, 0);
        if (c.line > 0) {
            EXPECT_EQ(t.error_line, c.line) << t.error_text;
        }
    }
}

// Loads one good file, then a cut one and a missing one. Both failures return null and name their
// file, and the list still holds the first transfer at index 1 with its mesh.
TEST_F(BadFiles, AFailedLoadLeavesTheListAsItWas) {
    TransferList list;
    std::string error;
    ASSERT_NE(list.load(nullptr, write_file("a.xfr", good), error), nullptr) << error;
    EXPECT_EQ(list.load(nullptr, write_file("b.xfr", cut(good, " CELLS")), error), nullptr);
    EXPECT_NE(error.find("b.xfr"), std::string::npos);
    EXPECT_EQ(list.load(nullptr, (dir / "none.xfr").string(), error), nullptr);
    EXPECT_NE(error.find("none.xfr"), std::string::npos);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list[1]->index, 1);
    EXPECT_EQ(list[1]->mesh->ncells, 8);
}

TEST_F(BadFiles, AFileThatCannotBeWrittenIsReportedAndLeavesNothingBehind) {
    FieldMesh m;
    build_transfer_square(m, 1, 1, 2);
    TransferContent ct;
    std::string error;
    // The parent directories do not exist, so the output cannot even be opened.
    const std::string missing = (dir / "no" / "such" / "x.xfr").string();
    EXPECT_FALSE(TransferWriter::transfer_export(missing, ct, m, nullptr, error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;

    // A write that fails part way (the file-size limit stands in for a full
    // disk) keeps the earlier file whole and leaves no temporary.
    const std::string path = write_file("keep.xfr", "old contents\n");
    struct rlimit old;
    // The limit applies to the whole process, so the old one is saved here and put back right
    // after the export, before any check can write output.
    getrlimit(RLIMIT_FSIZE, &old);
    // The default action of SIGXFSZ ends the process. When it is ignored, the write that passes
    // the limit fails with an error that the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // Lowers the soft limit alone. The hard limit keeps its old value, since an ordinary process
    // could not raise it again.
    struct rlimit small = {4096, old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    FieldMesh big;
    // Twelve divisions give 288 cells, whose rows of 13 numbers each need far more than the 4096
    // bytes allowed.
    build_transfer_square(big, 2, 1, 12);
    // Clears the first failure's message, so the path found below must come from this export.
    error.clear();
    const bool ok = TransferWriter::transfer_export(path, ct, big, nullptr, error);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(read_text(path), "old contents\n");
    // Counts each directory entry, whatever its name, so a leftover temporary would raise the
    // total.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 2); // the fixture's file and the kept one
}

} // namespace

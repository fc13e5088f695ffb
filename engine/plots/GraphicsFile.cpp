/*
 * Writes plot records into the run's graphics file and reads such files back. Reading goes through
 * a Reader: open checks and takes the header, then next_group delivers one group after another
 * until the groups end. The free function read drives this loop and passes the results to a sink,
 * which can stop it at any step. Library exceptions become Error inside the Reader, and read turns
 * an Error into a Result, so a damaged file ends as a message.
 */
#include "plots/GraphicsFile.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "canvas/Drawing.h"
#include "containers/BString.h"
#include "meshtools/PlotRecordFile.h"
#include "plotrecords/Plot.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/RTException.h"
#include "runtime/TraceStack.h"
#include "text/BFile.h"

namespace GraphicsFile {

void write_record(BFile& f, int slot, int number, int mode, int sequence, const char* title,
                  int kind_count, int kind, Drawing& drawing) {
    write_plot_record(f, slot, number, mode, sequence, title, kind_count, kind, drawing);
}

void write_page_record(BFile& f, Drawing& page) {
    write_record(f, 1, 1, 0, 1, "Eigenvalues:", 0, 0, page);
}

namespace {

[[noreturn]] void fail(const std::string& message) {
    throw Error{message};
}

std::string text_of(BFile& f) {
    BString s;
    f.read_string(s);
    // A string without a buffer gives an empty text, as std::string must not be built from null.
    return s.c_str() ? std::string(s.c_str(), (size_t)s.length) : std::string();
}

// The digit of ".pg5" to ".pg8" (any ".pgN"); 0 for another extension.
int extension_digit(const char* path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    if (ext.size() == 4 && ext[1] == 'p' && ext[2] == 'g' && ext[3] >= '0' && ext[3] <= '9')
        return ext[3] - '0';
    return 0;
}

std::string caption_of(const Header& h, const Group& g) {
    BString t;
    // The pointer refers to text held by t, so t has to live until the caption is put together.
    const char* time = t.format_double_stripped(g.time);
    while (*time == ' ')
        ++time;
    if (h.time_dependent && h.stages) return std::to_string(g.stage) + ": " + time;
    if (h.time_dependent) return time;
    if (h.stages) return "Stage " + std::to_string(g.stage);
    return std::to_string(g.index);
}

// One group, or false when the groups end here (node count 0 or less, no
// records, a terminator that is not 0).
bool read_group(BFile& f, const Header& h, int64_t file_size, Group& g, ListReader& lists) {
    // Taken before the first read, so that seeking to it later reads this same group again.
    g.position = f.position();
    g.nodes = f.read_int();
    if (g.nodes <= 0) return false;
    g.cells = f.read_int();
    g.rms_error = f.read_double();
    g.time = f.read_double();
    g.step = f.read_int();
    g.elapsed_ms = f.read_int();
    g.stage = f.read_short();
    g.grid = f.read_short();
    const int n = f.read_short();
    // Tested before n sizes the record vector, so a damaged count cannot ask for more records than
    // the file has slots.
    if (n > h.slots) fail("CORRUPTED PLOTFILE");
    const int x = f.read_short();
    // The count comes from the file and may be wrong; the end-of-file test stops the loop when the
    // data runs out first.
    for (int i = 0; i < x && !f.at_end(); i++)
        g.extra.push_back(f.read_short());
    g.caption = caption_of(h, g);
    g.records.resize((size_t)n);
    for (Record& r : g.records) {
        r.slot = f.read_short();
        // A slot outside the panes would index past them.
        if (r.slot < 1 || r.slot > h.slots) fail("CORRUPTED PLOTFILE");
        r.number = f.read_short();
        r.mode = f.read_short();
        r.sequence = f.read_short();
        r.title = text_of(f);
        const int k = f.read_short();
        for (int i = 0; i < k && !f.at_end(); i++)
            r.kinds.push_back(f.read_short());
        lists.lists(r, f);
    }
    // A group whose terminator the file does not hold is cut short: not read.
    if (f.at_end() || f.position() + 2 > file_size) return false;
    const int terminator = f.read_short();
    // A group without records counts as the end of the groups even when its terminator is 0.
    return terminator == 0 && n > 0;
}

} // namespace

void ListReader::lists(Record& r, BFile& f) {
    for (int i = 0; i < 4; i++) {
        r.lists[(size_t)i] = std::make_unique<DrawList>();
        // The ids tie each list to its slot: slot 2 has the lists 8 to 11.
        DrawList::read_list(r.lists[(size_t)i].get(), f, 4 * r.slot + i);
    }
}

// Constructor and destructor are defined here because the header just declares BFile, and
// unique_ptr needs the full type to delete it.
Reader::Reader() : f(std::make_unique<BFile>()) {}
Reader::~Reader() = default;

int64_t Reader::position() const {
    return f->position();
}

bool Reader::at_end() const {
    return f->at_end();
}

void Reader::seek(int64_t p) {
    f->seek(p);
}

void Reader::open(const char* path) {
    try {
        if (!f->open(1048576, path)) fail(std::string("Can't open file ") + path);
        std::error_code ec;
        file_size = (int64_t)std::filesystem::file_size(path, ec);
        if (ec) fail(std::string("Can't open file ") + path);
        if (file_size == 0) fail("Empty Plot File");
        // A probe for the byte order. The file starts with a short below 256 when its order is
        // ours; with the two bytes exchanged the same value is 256 or more, so 12 would read as
        // 3072.
        const uint16_t first = f->read_short();
        if (f->at_end()) fail("Empty View File.");
        Header& h = header;
        // Reset so that opening a second file does not add to the values of the first.
        h = Header();
        if (first >= 256) {
            h.swapped = true;
            f->set_swap(1);
        }
        // The probed short belongs to the version text, which is now read from the start in the
        // right byte order.
        f->seek(0);
        h.version = text_of(*f);
        // Index 8 is the place after the program name and its blank: a version text with 8.01
        // there gives the tag 8.
        h.version_tag = h.version.size() > 8 ? h.version[8] - '0' : 0;
        const int digit = extension_digit(path);
        // The comparison comes before the age test below, so a version 7 file gets the refusal
        // there just when its extension says .pg7 too. An extension without a digit counts as 0.
        if (h.version_tag != digit) {
            char text[120];
            std::snprintf(text, sizeof text,
                          "Internal version tag (%d) does not match file extension (%d).",
                          h.version_tag, digit);
            fail(text);
        }
        if (h.version_tag < 8)
            fail("Morvane version 8 cannot display graphic files from other versions.\nUse "
                 "Morvane version 7 to view this file.\n");
        h.run = text_of(*f);
        h.slots = f->read_short();
        h.modes = f->read_short();
        h.time_dependent = f->read_short();
        h.stages = f->read_short();
        const int x = f->read_short();
        for (int i = 0; i < x && !f->at_end(); i++)
            h.extra.push_back(f->read_short());
    } catch (const RTException& e) {
        // An Error thrown by fail is not an RTException, so the specific messages above pass this
        // handler unchanged.
        fail(e.message ? e.message : "Bad Drawlist");
    }
}

bool Reader::next_group(Group& g, ListReader& lists) {
    if (f->at_end()) return false;
    try {
        // Values read are appended to g, so pass a fresh Group; after a false return it may be
        // partly filled.
        return read_group(*f, header, file_size, g, lists);
    } catch (const RTException& e) {
        fail(e.message ? e.message : "Bad Drawlist");
    }
}

Result read(const char* path, Sink& sink) {
    TRACE_FN("ViewThread::loadview");
    Result result;
    Reader reader;
    ListReader lists;
    try {
        reader.open(path);
        // A sink that declines the header ends the reading with ok still true and 0 groups.
        if (!sink.header(reader.header)) return result;
        for (int index = 1; !reader.at_end(); index++) {
            Group g;
            g.index = index;
            if (!reader.next_group(g, lists)) break;
            // Counted before the sink answers, so the group at which the sink stops is included.
            result.groups++;
            if (!sink.group(g)) break;
        }
    } catch (const Error& e) {
        // The groups handed over before the failure stay with the sink and in the count.
        result.ok = false;
        result.message = e.message;
    }
    return result;
}

} // namespace GraphicsFile

void Plot::write_pgx() {
    TRACE_FN("Plot::write_pgx");
    PDEData& pd = *problem;
    if (!pd.graphics) Exec_Error("Plot::write_pgx: the run has no graphics file");
    std::string title = titles.length > 0 ? titles[1].c_str() : "";
    // Mode 3 of an eigenvalue problem gets " #3" after its title; the modes of one plot would
    // otherwise share the same text.
    if (pd.eigenvalue) title += " #" + std::to_string(mode);
    GraphicsFile::write_record(*pd.graphics, slot, number, mode, sequence, title.c_str(), 1, kind,
                               drawing);
}

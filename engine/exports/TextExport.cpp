/*
 * Names, opens and fills the text files of a plot. print_file_name builds the path and stores it
 * in plot.output_name, open_export wraps the file in an ExportFile, and the writers take that as a
 * FILE*. Nothing reaches the final name until close() commits. One walker, FormatWalk, interprets
 * a FORMAT for both headings and rows, so that the two stay in step column by column.
 */
#include "exports/TextExport.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "containers/BString.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotKinds.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/GlobalData.h"
#include "text/AtomicFile.h"
#include "trees/ScriptError.h"

namespace TextExport {

namespace {

// A FILE name split into folder (with its trailing '/'), name and extension
// ('.' included).  '\' separates like '/'.
void split_file(std::string path, std::string& folder, std::string& name, std::string& ext) {
    // The ':' also ends a folder, so "C:a.txt" splits into "C:", "a" and ".txt". Only the last dot
    // of the name counts: "out\run.1.txt" gives "out/", "run.1" and ".txt".
    std::replace(path.begin(), path.end(), '\\', '/');
    const size_t cut = path.find_last_of("/:");
    folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    name = cut == std::string::npos ? path : path.substr(cut + 1);
    const size_t dot = name.find_last_of('.');
    ext = dot == std::string::npos ? "" : name.substr(dot);
    if (dot != std::string::npos) name.erase(dot);
}

bool absolute_folder(const std::string& folder) {
    if (!folder.empty() && folder[0] == '/') return true;
    // A drive: "C:/" or "C:".
    return folder.size() >= 2 && folder[1] == ':';
}

ExportFile open_numbered(Plot& plot, const char* x, bool no_suffix, int numbering, int c) {
    const std::string path = print_file_name(plot, x, no_suffix, numbering, c);
    // The first output starts the file even with MERGE; only a sequence above 1 continues it.
    return open_export(plot, path, plot.sequence > 1 && plot.merge);
}

const char* compact(BString& b, double x) {
    return b.format_double(x, 12, true, false);
}

// The walk that FORMAT rows and headings share: emit(kind, n) writes directive
// kind (a digit run gives 'V' with value number n) and returns false to end.
struct FormatWalk {
    const char* text;
    int count; // values of a row, headings of a heading line
    template <class Emit> void run(Emit emit) {
        int r = 0;
        const char* group = nullptr;
        const char* s = text;
        for (;;) {
            if (!*s) {
                // A group without #E reaches to the end of the text and repeats from there. After
                // an #E has used up its passes r equals count, so this test does not start the
                // group again.
                if (group && r > 0 && r < count) {
                    r += 1;
                    s = group;
                    continue;
                }
                break;
            }
            if (*s != '#') {
                emit('=', *s, r);
                ++s;
                continue;
            }
            ++s;
            if (!*s) break;
            if (std::isdigit((unsigned char)*s)) {
                int n = *s++ - '0';
                // At most two digits are taken: "#123" is value 12 followed by the character 3.
                if (std::isdigit((unsigned char)*s)) n = n * 10 + (*s++ - '0');
                emit('V', n, r);
                continue;
            }
            const char d = (char)std::toupper((unsigned char)*s++);
            switch (d) {
            case 'R':
                r = 1;
                group = s;
                break;
            case 'E':
                // Jumps back to just after #R while passes remain, otherwise goes on behind the
                // #E. With a count of 0 or 1 the group is still walked once.
                if (r > 0 && r < count && group) {
                    r += 1;
                    s = group;
                }
                break;
            case 'I':
                emit('V', r, r);
                break;
            case ',':
                emit('=', ',', r);
                break;
            case 'B':
                emit('=', '\t', r);
                break;
            case 'N':
                emit('=', '\n', r);
                break;
            case 'D':
            case 'T':
            case 'P':
            case 'Q':
            case 'X':
            case 'Y':
            case 'Z':
                emit(d, 0, r);
                break;
            default:
                // Any other character after '#' writes value 1 and then itself. It is read back
                // through s[-1] because s has moved on and d holds the upper-case form.
                emit('V', 1, r);
                emit('=', s[-1], r);
                break;
            }
        }
    }
};

} // namespace

// The returned reference is to a per-thread string that the next call on the same thread
// overwrites, so a caller that keeps the path must copy it, as open_numbered does.
const std::string& print_file_name(Plot& plot, const char* x, bool no_suffix, int numbering,
                                   int c) {
    TRACE_FN("Plot::print_file_name");
    PDEData& pd = *plot.problem;
    std::string n = pd.folder.c_str();
    std::string ext = x ? x : "";
    const std::string out_folder =
        pd.page && pd.page->consolidate ? pd.page->output_folder.c_str() : "";
    if (plot.file_name.empty()) {
        char number[16];
        // A mode's replica keeps its source's place in the list.
        const Plot& origin = plot.source ? *plot.source : plot;
        std::snprintf(number, sizeof number, "%02d", (int)origin.kind_number);
        // For a problem "heat" whose plot has number 3, at run value 2 of a time-dependent run, a
        // print file ends in "heat_2.p03" and a table file in "heat_03_2.tbl".
        n += out_folder;
        n += pd.name.c_str();
        if (numbering == number_in_extension)
            ext += number;
        else if (numbering >= number_in_name)
            n += std::string("_") + number;
    } else {
        // With a FILE name the given extension and the numbering are dropped and the user's own
        // are used, even an empty extension. A bare name goes to the output folder, an absolute
        // folder replaces the problem's, and a relative one is added to it.
        std::string folder, name;
        split_file(plot.file_name.c_str(), folder, name, ext);
        if (folder.empty())
            n += out_folder;
        else if (absolute_folder(folder))
            n = folder;
        else
            n += folder;
        n += name;
    }
    if (!no_suffix) {
        char suffix[64] = "";
        // The suffix stands before the extension. An eigenvalue problem gives "_mode2", or
        // "_mode2_stage1" with stages; its summary leaves out the mode because one file lists all
        // modes. Other problems show the stage from two stages on, else the run value if time
        // dependent.
        if (pd.eigenvalue) {
            int at = 0;
            if (plot.kind != plot_kind::summary)
                at = std::snprintf(suffix, sizeof suffix, "_mode%d", (int)pd.current_mode);
            if (pd.STAGES >= 1)
                std::snprintf(suffix + at, sizeof suffix - (size_t)at, "_stage%d", (int)pd.stage);
        } else if (pd.STAGES >= 2) {
            std::snprintf(suffix, sizeof suffix, "_%d", (int)pd.stage);
        } else if (pd.time_dependent) {
            std::snprintf(suffix, sizeof suffix, "_%d", c);
        }
        n += suffix;
    }
    n += ext;
    plot.output_name.set(n.c_str());
    thread_local std::string result;
    result = n;
    return result;
}

// These are defined here because the header only declares AtomicFile, and the unique_ptr member
// needs the complete type to destroy it.
ExportFile::ExportFile() = default;
ExportFile::ExportFile(ExportFile&&) noexcept = default;
ExportFile& ExportFile::operator=(ExportFile&&) noexcept = default;
ExportFile::~ExportFile() = default; // the AtomicFile drops an uncommitted temporary

bool ExportFile::close() {
    if (!file) return false;
    // Cleared first, so that the object tests as null from here on whether or not the commit
    // succeeds. The writers must be done by then; a second close() returns false without a report.
    stream = nullptr;
    const bool written = file->commit();
    if (!written && problem) problem->output_failed(file->error());
    file.reset();
    return written;
}

std::string write_failure(const std::string& path, const RTException& e) {
    std::string text = "File " + path + " could not be written";
    // A system error code takes precedence over the exception's own message. Line breaks in the
    // message become blanks to keep the report on one line.
    if (e.syserr) return text + ": " + std::strerror(e.syserr);
    if (e.message) text += std::string(": ") + e.message;
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

ExportFile open_export(Plot& plot, const std::string& path, bool append) {
    ExportFile out;
    out.problem = plot.problem;
    auto file = std::make_unique<AtomicFile>();
    if (!file->open(path, append)) {
        char text[4200];
        std::snprintf(text, sizeof text, "Can't open Export FILE %s\n", path.c_str());
        thread_log_line(plot.thread, text);
        if (plot.problem) plot.problem->output_failed(file->error());
        return out;
    }
    // The stream is taken before the AtomicFile is moved into out, since the local pointer is null
    // afterwards. The stream belongs to that AtomicFile and must not be closed separately.
    out.stream = file->stream();
    out.file = std::move(file);
    return out;
}

ExportFile get_print_file(Plot& plot, int c) {
    TRACE_FN("Plot::get_print_file");
    // MERGE and histories drop the run suffix, so all their outputs share one name. With MERGE the
    // later ones are appended, while a history without it replaces its file each time.
    return open_numbered(plot, ".p", plot.merge || plot.kind == plot_kind::history,
                         number_in_extension, c);
}

ExportFile get_table_file(Plot& plot, int c) {
    TRACE_FN("Plot::get_table_file");
    return open_numbered(plot, ".tbl", plot.merge != 0, number_in_name, c);
}

int report_filename(Plot& plot) {
    TRACE_FN("Plot::report_filename");
    PDEData& pd = *plot.problem;
    std::string folder, name, ext;
    // Reads the name that print_file_name stored last, so the file must be opened before this is
    // called.
    split_file(plot.output_name.c_str(), folder, name, ext);
    UIServices& ui = ui_services();
    const int line = 12; // below the run's status lines
    ui.report(pd.side_panel, line, "Writing:", "", false);
    ui.report(pd.side_panel, line + 1, (name + ext).c_str(), "", false);
    return line;
}

void clear_report(Plot& plot, int line) {
    UIServices& ui = ui_services();
    ui.report(plot.problem->side_panel, line, "", "", false);
    ui.report(plot.problem->side_panel, line + 1, "", "", false);
}

// Falls back on the problem's name with ".pde" when there is no job or its script path is empty.
// Only '/' is taken as a separator here.
std::string script_file(const PDEData& pd) {
    std::string file = pd.job && !pd.job->script_path.empty()
                           ? pd.job->script_path.c_str()
                           : std::string(pd.name.c_str()) + ".pde";
    const size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

std::vector<std::string> header_lines(Plot& plot, int components) {
    std::vector<std::string> lines;
    if (plot.noheader) return lines;
    PDEData& pd = *plot.problem;
    lines.push_back(global_data.name_version.c_str());
    lines.push_back("File: " + script_file(pd));
    lines.push_back(std::string("Title: ") + pd.title.c_str());
    std::string output = "Output: ";
    for (int e = 1; e <= plot.legends.length; e++) {
        if (e > 1) output += ", ";
        output += Plot::quoted_name(plot.legends[e].c_str());
    }
    lines.push_back(output);
    char text[64] = "";
    // At most one position line is added: the mode comes before the stage, and the stage before
    // the time.
    if (pd.current_mode > 0)
        std::snprintf(text, sizeof text, " Mode %d", (int)pd.current_mode);
    else if (pd.STAGES > 1)
        std::snprintf(text, sizeof text, " Stage %d", (int)pd.stage);
    else if (pd.time_dependent)
        std::snprintf(text, sizeof text, " Time %g", pd.problem_time);
    if (text[0]) lines.push_back(text);
    // Building the headings checks the value numbers of the FORMAT, so a wrong index raises its
    // script error here, before any row is written.
    if (plot.format_flag)
        lines.push_back(prototype(plot, plot.format.c_str(), plot.format_at, components));
    return lines;
}

void print_header(Plot& plot, FILE* f, int components) {
    TRACE_FN("Plot::print_header");
    if (!f || plot.noheader) return;
    std::fputs("{\n", f);
    for (const std::string& l : header_lines(plot, components))
        std::fprintf(f, "%s\n", l.c_str());
    std::fputs("}\n", f);
}

std::string prototype(Plot& plot, const char* format, const TextLoc& at, int components) {
    TRACE_FN("Plot::print_prototype");
    // At least 1 even without legends, because heading() divides by it.
    const int expressions = std::max(1, (int)plot.legends.length);
    const int points = std::max(1, (int)plot.at_trees.length());
    int headings = points * expressions;
    if (components > 0) headings *= 2;
    std::string line;
    auto heading = [&](int n) {
        if (n < 1 || n > headings) script_error(&at, "Illegal Argument Index");
        // With components two consecutive numbers share a heading: 3 and 4 both become 2.
        if (components > 0) n = (n - 1) / 2 + 1;
        // The expressions of one point come before those of the next. With 2 expressions, number 3
        // gives t = 1 and e = 1, the first expression at the second point.
        const int t = (n - 1) / expressions;
        const int e = n - expressions * t;
        if (t + 1 > points) script_error(&at, "Illegal Argument Index");
        line += "<";
        line += e <= plot.legends.length ? Plot::quoted_name(plot.legends[e].c_str()) : "";
        if (t + 1 <= plot.at_labels.length && plot.at_trees.length() > 0) {
            line += "(";
            line += plot.at_labels[t + 1].c_str();
            line += ")";
        }
        line += "> ";
    };
    FormatWalk{format, headings}.run([&](char kind, int n, int) {
        switch (kind) {
        case '=':
            line += (char)n;
            break;
        case 'V':
            heading(n);
            break;
        case 'D':
            line += "<Dist> ";
            break;
        case 'T':
            line += "<Time> ";
            break;
        // P and X share a heading, as do Q and Y, although print_point takes P and Q from the plot
        // point and X and Y from the space point.
        case 'P':
        case 'X':
            line += "<X> ";
            break;
        case 'Q':
        case 'Y':
            line += "<Y> ";
            break;
        case 'Z':
            line += "<Z> ";
            break;
        }
    });
    return line;
}

void print_prototype(Plot& plot, FILE* f, const char* format, const TextLoc& at, int components) {
    std::fprintf(f, "%s\n", prototype(plot, format, at, components).c_str());
}

void print_point(Plot&, FILE* f, const DPoint3& plot_point, const DPoint3& space_point,
                 double distance, double time, const DVector& values, const char* format,
                 const TextLoc& at, bool exterior) {
    TRACE_FN("Plot::print_point");
    BString b;
    // An exterior row is put in braces like the file's header, which makes it a comment but keeps
    // its numbers readable.
    std::string line = exterior ? "{ exterior: " : "";
    auto number = [&](double x) {
        const char* text = compact(b, x);
        // Numbers lose their padding and get exactly one blank in front, so they stay apart even
        // when the FORMAT has nothing between them. The distance is the exception, right-aligned
        // in 15 characters.
        while (*text == ' ')
            ++text;
        line += ' ';
        line += text;
    };
    const int count = values.length();
    FormatWalk{format, count}.run([&](char kind, int n, int) {
        switch (kind) {
        case '=':
            line += (char)n;
            break;
        case 'V':
            // Value numbers count from 1. One beyond the row, such as #3 with two expressions, is
            // reported at the FORMAT's place in the script instead of being read.
            if (n < 1 || n > count) script_error(&at, "Illegal Argument Index");
            number(values[n]);
            break;
        case 'D': {
            char text[64];
            b.format_double(distance, 12, false, false);
            std::snprintf(text, sizeof text, "%15s", b.c_str());
            line += text;
            break;
        }
        case 'T':
            number(time);
            break;
        case 'P':
            number(plot_point.x);
            break;
        case 'Q':
            number(plot_point.y);
            break;
        case 'X':
            number(space_point.x);
            break;
        case 'Y':
            number(space_point.y);
            break;
        case 'Z':
            number(space_point.z);
            break;
        }
    });
    if (exterior) line += " }";
    std::fprintf(f, "%s\n", line.c_str());
}

void put_number(FILE* f, double x, int& count) {
    print_number(f, x, 12, 15);
    // count carries over between calls and has to start at 0 for each run, or the breaks fall in
    // the wrong places.
    if (++count % 5 == 0) std::fputc('\n', f);
}

void end_numbers(FILE* f, int& count) {
    if (count % 5 != 0) std::fputc('\n', f);
    // Reset so that the caller can start its next run with the same counter.
    count = 0;
}

std::vector<double> grid(double from, double to, int n) {
    std::vector<double> v((size_t)(n > 0 ? n : 0));
    for (int i = 0; i < n; i++)
        v[(size_t)i] = n > 1 ? from + i * (to - from) / (n - 1) : from;
    return v;
}

void put_block(FILE* f, const char* name, const std::vector<double>& values) {
    // The count is written ahead of the values, so a reader knows how many numbers follow; an
    // empty block has the count 0 and no number lines.
    std::fprintf(f, "\n %s %d\n", name, (int)values.size());
    int count = 0;
    for (double x : values)
        put_number(f, x, count);
    end_numbers(f, count);
}

} // namespace TextExport

// What every text file of a plot shares: its name, the brace comment that opens
// it, and the rows and headings of a user's FORMAT.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "containers/DPoint.h"
#include "containers/DVector.h"
#include "text/TextFile.h"

class AtomicFile;
class RTException;
class PDEData;
class Plot;

namespace TextExport {

// Numbering of a file name: 0 none, 1 the number in the extension (".p01"),
// 2 the number in the name ("_01").
enum Numbering : int { no_number = 0, number_in_extension = 1, number_in_name = 2 };

// Builds the plot's output file name (kept in Plot::output_name) for extension x;
// without no_suffix the run position (mode, stage or run value c) is appended.
const std::string& print_file_name(Plot& plot, const char* x, bool no_suffix, int numbering, int c);
// A text export's file: written under a temporary name and renamed into place
// by close() (appended output continues the old file), so that a failed export
// leaves the old file as it was.  A failure to open, write or close is reported
// by the problem (PDEData::output_failed) with the file and the reason.  Used
// as the FILE* of the writers; one not closed is dropped.
class ExportFile {
public:
    ExportFile();
    ExportFile(ExportFile&&) noexcept;
    ExportFile& operator=(ExportFile&&) noexcept;
    ~ExportFile();
    operator FILE*() const& { return stream; }
    operator FILE*() const&& = delete; // a temporary's stream would be dropped with it
    // Renames the file into place; false (reported) when it could not be written.
    bool close();

private:
    friend ExportFile open_export(Plot& plot, const std::string& path, bool append);
    std::unique_ptr<AtomicFile> file;
    FILE* stream = nullptr;
    PDEData* problem = nullptr;
};
// "File <path> could not be written: <reason>" of a system error of a file's write.
std::string write_failure(const std::string& path, const RTException& e);
// Opens path for a plot's export (append: continue the old file); a file that
// cannot be created is reported and the result is null.
ExportFile open_export(Plot& plot, const std::string& path, bool append);
// Opens the print file (".p", numbered in the extension) or the table file (".tbl",
// numbered in the name) of output c: written anew, or appended after the first
// output with MERGE.  Null when it cannot be opened (reported).
ExportFile get_print_file(Plot& plot, int c);
ExportFile get_table_file(Plot& plot, int c);
// Shows "Writing:" and the file's name on the job's side panel; the first line's
// number, for clear_report.
int report_filename(Plot& plot);
void clear_report(Plot& plot, int line);
// The script's file name without its folder (the header's "File:").
std::string script_file(const PDEData& pd);
// The brace comment that opens a text export (nothing with NOHEADER).
void print_header(Plot& plot, FILE* f, int components);
// Its lines inside the braces (empty with NOHEADER), without line ends.
std::vector<std::string> header_lines(Plot& plot, int components);
// The column headings of a FORMAT (the line without its end).
std::string prototype(Plot& plot, const char* format, const TextLoc& at, int components);
void print_prototype(Plot& plot, FILE* f, const char* format, const TextLoc& at, int components);
// One FORMAT row.
void print_point(Plot& plot, FILE* f, const DPoint3& plot_point, const DPoint3& space_point,
                 double distance, double time, const DVector& values, const char* format,
                 const TextLoc& at, bool exterior);
// A number of the plain forms: 12 significant digits right-aligned in 15
// characters, a line break after every fifth of a run (count counts the run).
void put_number(FILE* f, double x, int& count);
// Ends a run of numbers that did not end on a line break.
void end_numbers(FILE* f, int& count);
// A coordinate block: "\n name count\n", then the values as a run of numbers.
void put_block(FILE* f, const char* name, const std::vector<double>& values);
// n evenly spaced values from `from` to `to` (n = 1: `from`; n < 1: none).
std::vector<double> grid(double from, double to, int n);

} // namespace TextExport

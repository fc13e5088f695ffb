// The run's graphics file (".pg8"): the plot records its groups hold, and the
// reader that takes a file back apart record by record for a sink (the tests,
// the fuzz target and the viewer).
//
// Layout: header (version text, run identification, slot count S, MODES, the
// time-dependent flag, STAGES, a count of extra shorts); then groups, each a
// group header (PDEData::put_group) with its record count n, n plot records and
// a short 0.  A record: slot, plot number, mode, sequence, title, a count k of
// kind values and the values, and the four display lists with ids 4 slot to
// 4 slot + 3.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lists/DrawList.h"

class BFile;
class Drawing;

namespace GraphicsFile {

// One plot record: the values and the drawing's four lists (with ids 4 slot ..
// 4 slot + 3).  k = 0 writes no kind value (the eigenvalue page).
void write_record(BFile& file, int slot, int number, int mode, int sequence, const char* title,
                  int kind_count, int kind, Drawing& drawing);
// The eigenvalue page's record: slot 1, plot 1, mode 0, sequence 1, "Eigenvalues:", k = 0.
void write_page_record(BFile& file, Drawing& page);

struct Header {
    std::string version;    // "Morvane 8.01..."
    int version_tag = 0;    // its character at index 8 as a digit (0 for a shorter text)
    std::string run;        // name.pde and the parse time
    int slots = 0;          // S
    int modes = 0;          // MODES
    int time_dependent = 0; // 1 or 0
    int stages = 0;         // STAGES
    std::vector<uint16_t> extra;
    bool swapped = false; // written in the other byte order
};

struct Record {
    int slot = 0, number = 0, mode = 0, sequence = 0;
    std::string title;
    std::vector<uint16_t> kinds;
    // Main plot, legend, title strip, bottom strip: each read into its back chain.
    std::array<std::unique_ptr<DrawList>, 4> lists;
};

struct Group {
    int index = 0;        // 1-based
    int64_t position = 0; // byte offset of its header
    int nodes = 0, cells = 0;
    double rms_error = 0, time = 0;
    int step = 0, elapsed_ms = 0, stage = 0, grid = 0;
    std::vector<uint16_t> extra;
    std::string caption; // stage and time, time, "Stage s" or the group number
    std::vector<Record> records;
};

// Receives what is read; a false return stops the reading there.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool header(const Header& h) = 0;
    virtual bool group(Group& g) = 0;
};

struct Result {
    bool ok = true;
    std::string message; // the error that ended the reading
    int groups = 0;      // groups handed to the sink
};

// A failure of the reading, with the reader's message.
struct Error {
    std::string message;
};

// Where a record's four display lists go: read from the file by lists() (the
// record's own lists by default).
class ListReader {
public:
    virtual ~ListReader() = default;
    virtual void lists(Record& r, BFile& file);
};

// A graphics file read group by group (the viewer seeks back to a group's
// recorded position to show it again).  Every failure throws Error.
class Reader {
public:
    Reader();
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Opens the file and reads its header.
    void open(const char* path);
    // The group at the current position; false when the groups end there (a node
    // count of 0 or less, no records, a cut group or a terminator that is not 0).
    bool next_group(Group& g, ListReader& lists);
    void seek(int64_t position);
    int64_t position() const;
    int64_t size() const { return file_size; }
    bool at_end() const;

    Header header;
    BFile& file() { return *f; }

private:
    std::unique_ptr<BFile> f;
    int64_t file_size = 0;
};

// Reads the file at path: header, then every complete group in order.  A group
// whose terminator is not 0 is not handed over and ends the reading.  The
// errors: "Can't open file <path>", "Empty Plot File", "Empty View File.", the
// version tag against the extension's digit, the refusal of versions below 8,
// "CORRUPTED PLOTFILE" (more records than slots, a slot outside 1..S), and those
// of a damaged display list.
Result read(const char* path, Sink& sink);

} // namespace GraphicsFile

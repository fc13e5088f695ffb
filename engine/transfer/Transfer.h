// The transfer-file reader: one Transfer holds what one ".xfr" file carries
// (the header values, the domain tables of the run that wrote it, its mesh
// as a CompMesh with the coefficient numbering, the values of every exported
// variable, the histories and the border lists).  The file is outside input:
// every count, index and link is checked against the file's own counts
// before use, and a bad file ends the load with "Invalid Transfer File"
// naming the file, the line and the reason.  A reader is filled by one load
// and afterwards only read (by any number of threads).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "containers/DVector.h"
#include "containers/LVector.h"
#include "fe/CellContext.h"
#include "text/TextFile.h"
#include "mesh/CompMesh.h"

class PDEData;
class CellPoint;
class TransferScanner;

// Format errors are thrown as this integer; the reader keeps the message.
constexpr int transfer_format_error = 999;

struct XferJoint {
    int32_t line = 0; // where the entry stands in its file
    int32_t image = 0, node = 0, sheet = 0, alive = 0;
    std::vector<int32_t> spaces;
};

struct XferEdge {
    int32_t line = 0; // where the entry stands in its file
    int32_t base = 0, j1 = 0, j2 = 0, image = 0, sheet = 0, layer = 0, alive = 0, feature = 0,
            jump = 0, shape = 0;
    double center[2] = {0, 0}, rot[2] = {0, 0}; // shapes 1 and 2
    std::vector<std::string> names;
    std::vector<int32_t> spaces;
};

struct XferFace {
    int32_t line = 0; // where the entry stands in its file
    int32_t base = 0, lreg = 0, rreg = 0, image = 0, shape = 0, layer = 0, alive = 0, jump = 0;
    std::string name;
    std::vector<int32_t> spaces;
};

struct XferRegion {
    int32_t line = 0; // where the entry stands in its file
    int32_t number = 0, base = 0, layer = 0, material = 0, alive = 0;
    std::string name;
    std::vector<int32_t> spaces;
};

// One history plot: its curves' texts and samples.
struct XferHistory {
    int32_t points = 0; // AT points (texts)
    double start = 0, window = 0, low = 0, high = 0;
    int32_t sequence = 0;
    std::string vstext;           // abscissa expression, when it has one
    std::vector<double> histaxis; // abscissa values
    std::vector<std::string> attext, funtext;
    // Per curve max(points, 1) rows of the sample count values, row after row.
    std::vector<std::vector<double>> histdat;
};

// A mesh control: its value and its tags.
struct XferControl {
    double value = 0;
    std::vector<int32_t> tags;
};

class Transfer {
public:
    explicit Transfer(PDEData* problem = nullptr);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    std::string file_name;
    int32_t index = 0;
    PDEData* problem;
    std::unique_ptr<CompMesh> mesh;
    uint8_t mesh_transfer = 0;
    int32_t caller_value = 0;
    TextLoc position; // where the script names the file (script errors of the import)

    int32_t version = 0;
    std::vector<std::string> dimension_names;
    int32_t basis_code = 0, celldof = 0, xbasis_code = 0, materials = 0, ngrid = 0;
    std::vector<int32_t> xflags;
    int32_t meshdof = 0;
    double time = 0, deltat = 0;
    uint8_t has_time = 0, has_deltat = 0;

    std::vector<std::string> varnames;
    std::vector<uint8_t> isfieldvar;
    std::vector<double> gdata; // value of each global variable (0 for fields)
    int32_t field_count = 0;

    int32_t control_tags = 0;
    double zcurvature = 0;
    std::vector<XferControl> meshcontrols;
    uint8_t has_controls = 0;

    std::vector<XferJoint> joints;
    std::vector<XferEdge> edges;
    std::vector<XferFace> faces;
    std::vector<XferRegion> regions;
    uint8_t has_domain[4] = {0, 0, 0, 0}; // JOINTS, EDGES, FACES, REGIONS given
    uint8_t images_or_jumps = 0;

    // Per variable (0-based) the value at every mesh coefficient (1-based);
    // empty for a global variable.
    std::vector<DVector> xdata;
    // Coefficients with one value set per material: the table number of each
    // coefficient (0 none), the coefficients in order, and per table the rows
    // [material][variable] (materials x variables, row after row).
    LVector xdupindex;
    LVector dupcofs;
    // While a file is read: the coefficient set each coefficient was first met in.
    std::vector<int32_t> coefficient_sets;
    std::vector<std::vector<double>> xdupdata;

    std::vector<double> history_times;
    std::vector<XferHistory> histories;
    uint8_t has_borders = 0;

    std::string error_text;
    int32_t error_line = 0;

    // Reads a whole file; false with error_text set when it cannot be opened
    // or is not a valid transfer file.
    bool read_file(const std::string& path);
    // The same from a text in memory, named by name in messages.
    bool read_text(std::string_view text, const std::string& name);

    // The header's first line: true for versions 5 to 8; "Old file format no
    // longer supported" below 5.
    bool check_header(TransferScanner& scan);
    // The rest of the file.
    void load_transfer(TransferScanner& scan);
    [[noreturn]] void invalid_file(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Variable var's (1-based) values at the local coefficients of the cell
    // loaded into cx (through cx.ecofix), the per-material row where the
    // coefficient has one; out is sized to the local count.
    void slice_values(const CellContext& cx, int var, int cell, DVector& out) const;
    // The index (1-based) of a variable by name, 0 when absent.
    int variable_index(const char* name) const;

    // The cell of the mesh that holds p (within tol in local coordinates), with
    // pt placed at p in it (pt's context is loaded with the cell); 0 when none
    // does.  Reads only what the load built: safe on any number of threads,
    // each with its own point and context.
    int find_cell(CellPoint& pt, const DPoint3& p, double tol) const;
    // Variable var's value (or derivative by the tags, 1..3 the coordinates)
    // at p; false when p lies outside the mesh.
    bool value_at(int var, const DPoint3& p, const uint8_t* tags, double& value) const;

private:
    TransferScanner* scan_ = nullptr;
    int32_t at_line_ = 0; // the line errors name, when not the scanner's

    int64_t read_integer();
    int32_t read_int();
    int32_t read_index(int64_t low, int64_t high, const char* what);
    double read_number();
    bool read_name(std::string& out);
    void read_list(std::vector<int32_t>& out);
    int32_t read_block(std::string& name);
    int32_t checked_count(int64_t count, const char* what, bool lines);
    void read_header(std::string& block, int32_t& count);
    void read_domain_tables(std::string& block, int32_t& count);
    void prepare_mesh();
    void read_nodes(int32_t count);
    void read_sides(int32_t count);
    void read_legs(int32_t count);
    void read_cells(int32_t count);
    void read_coefficients(int32_t count);
    void read_histories(int32_t count);
    void read_borders(int32_t count);
    void finish_mesh();
    void check_links();
    void build_locator();

    // Point location: a uniform grid of buckets over the mesh's box, each
    // listing the cells whose box meets it.
    DPoint3 grid_low_ = {0, 0, 0}, grid_step_ = {1, 1, 1};
    int32_t grid_n_[3] = {0, 0, 0};
    std::vector<int32_t> bucket_start_, bucket_cells_;
};

// The transfer readers of a problem, 1-based.
class TransferList {
public:
    TransferList() = default;
    ~TransferList() { release(); }
    TransferList(const TransferList&) = delete;
    TransferList& operator=(const TransferList&) = delete;

    int count() const { return int(items_.size()); }
    Transfer* operator[](int i) const {
        return i >= 1 && i <= count() ? items_[size_t(i - 1)].get() : nullptr;
    }
    // A new reader for the problem at the next index.
    Transfer* add(PDEData* problem);
    // Takes a loaded reader at the next index.
    Transfer* adopt(std::unique_ptr<Transfer> reader);
    // Drops the newest reader (one whose load failed).
    void drop_last();
    // Reads a file into a new reader for the problem and adds it; a file that
    // cannot be read adds nothing and leaves its message in error.
    Transfer* load(PDEData* problem, const std::string& path, std::string& error);
    void release() { items_.clear(); }

private:
    std::vector<std::unique_ptr<Transfer>> items_;
};

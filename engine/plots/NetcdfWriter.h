// The netCDF classic file (version 1, 32-bit offsets) of a data export:
// CdfWriter writes the format's header and big-endian values; CdfExport
// samples fields on a regular grid, one record per output, and rewrites the
// header after each so a file is complete after every output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "containers/DPoint.h"
#include "text/BFile.h"

class CdfWriter {
public:
    enum Type : int32_t {
        cdf_byte = 1,
        cdf_char = 2,
        cdf_short = 3,
        cdf_int = 4,
        cdf_float = 5,
        cdf_double = 6
    };
    enum Mode : int { define = 1, rewrite = 2, data = 3 };

    CdfWriter() = default;
    ~CdfWriter();
    CdfWriter(const CdfWriter&) = delete;
    CdfWriter& operator=(const CdfWriter&) = delete;

    // Creates the file; false (nothing open) when it cannot be written.
    bool open(const std::string& path, int buffer_size);
    bool is_open() const { return state != 0; }
    int mode() const { return mode_; }
    // Bytes of the header as defined so far (the first data byte's offset
    // once definitions end).
    int64_t header_size() const { return header; }
    int records() const { return numrecs; }
    const std::string& error_text() const { return error; }

    // A dimension (length 0: the record dimension); its 1-based id.
    int add_dimension(const std::string& name, int32_t length);
    // A variable on dimension ids (1-based, outermost first); a record
    // variable when one of them is the record dimension. Its 1-based number.
    int add_variable(const std::string& name, int type, const std::vector<int>& dims);
    int add_variable(const std::string& name, int type, int dim);
    // Attributes of a variable (0: global). In rewrite mode a double
    // attribute replaces the values of the existing one of that name and
    // count, and a missing one is ignored.
    void add_text_attribute(int var, const std::string& name, const std::string& text);
    void add_double_attribute(int var, const std::string& name, double value);
    void add_double_attribute(int var, const std::string& name, double first, double second);

    // Writes the header with numrecs: in define mode it lays out the data
    // first; after rewrite_header it overwrites the header in place and the
    // file goes on where it was. False outside those modes, or when the
    // layout does not fit 32-bit offsets.
    bool end_define(int32_t numrecs);
    void rewrite_header() { mode_ = rewrite; }
    // Appends values, big-endian.
    void write_values(const double* v, size_t n);
    void write_values(const float* v, size_t n);
    void flush();
    void close();
    void abandon();
    // The data position (buffered bytes included), and a move of it.
    int64_t position() const { return file.position(); }
    void seek(int64_t at);

    // Layout, for readers of the writer's state: the data offset and size
    // of variable v (1-based).
    int64_t begin_of(int v) const { return vars[size_t(v - 1)].begin; }
    int64_t vsize_of(int v) const { return vars[size_t(v - 1)].vsize; }

private:
    struct Attribute {
        std::string name;
        int32_t type = 0;
        std::string text;
        std::vector<double> values;
    };
    struct Variable {
        std::string name;
        int32_t type = 0;
        bool record = false;
        int64_t vsize = 0, begin = 0;
        std::vector<int> dims;
        std::vector<Attribute> attributes;
    };
    std::vector<Attribute>& attributes_of(int var);
    void double_attribute(int var, const std::string& name, std::vector<double> values);
    void put_name(const std::string& s);
    void put_list_head(int32_t tag, size_t count);
    void put_attributes(const std::vector<Attribute>& list);
    void put_header(int32_t numrecs);
    template <class T> void put_values(const T* v, size_t n);

    int state = 0;
    int mode_ = 0;
    int64_t header = 32, offset = 0;
    int32_t numrecs = 0;
    BFile file;
    std::vector<std::string> dim_names;
    std::vector<int32_t> dim_lengths;
    std::vector<Attribute> globals;
    std::vector<Variable> vars;
    std::vector<unsigned char> staging;
    std::string error;
};

// The missing value: 1e37 as a 32-bit float.
constexpr double cdf_missing = 9.999999933815813e36;

// A name netCDF readers accept: '/', control and non-ASCII bytes and
// trailing blanks become '_', as does a first character that is neither a
// letter, a digit nor '_'; at most 256 characters; never empty.
std::string cdf_legal_name(const std::string& text);

struct CdfField {
    std::string name;
};

struct CdfGrid {
    int dim = 2;                         // 1, 2 or 3
    DPoint3 low{0, 0, 0}, high{1, 1, 1}; // the box sampled
    int count[3] = {101, 0, 0};          // points per axis; 0 (second, third): the first
};

struct CdfOptions {
    std::string title;
    std::string coords[3] = {"x", "y", "z"};
    std::string record;         // the record dimension's name; empty: none
    bool doubles = false;       // CDFDOUBLE: doubles, else floats
    std::function<void()> poll; // called after each x row in 2-D and 3-D
};

// Value of field f at point p; false when p lies outside the mesh.
using CdfValue = std::function<bool(int f, const DPoint3& p, double& out)>;

class CdfExport {
public:
    // Creates the file with its dimensions, coordinate variables and field
    // variables, writes the coordinates. False with error() set to "Can't
    // open CDF output file" or "CDF Initialization Failure".
    bool open(const std::string& path, const CdfOptions& options, const CdfGrid& grid,
              const std::vector<CdfField>& fields);
    bool is_open() const { return writer.is_open(); }
    // One output: the record coordinate (ignored without a record dimension),
    // then every field's grid, x outermost; then the header with the value
    // ranges so far. False with error() "CDF Header Error". Without a record
    // dimension an output replaces the last one's grid. An output the value
    // callback stops leaves the file as it was before it.
    bool write(double record, const CdfValue& value);
    void close() { writer.close(); }
    // Closes without writing what is buffered.
    void abandon() { writer.abandon(); }
    // The poll of later outputs (a file carried to the problem of another stage).
    void set_poll(std::function<void()> poll) { options_.poll = std::move(poll); }
    const std::string& error() const { return error_; }
    // The file's name, and the system's reason of a failed creation.
    const std::string& path() const { return path_; }
    const std::string& reason() const { return writer.error_text(); }
    // The grid as laid out (counts resolved).
    const CdfGrid& grid() const { return grid_; }
    // The names written for the fields (legal and unique).
    const std::vector<std::string>& names() const { return names_; }

private:
    CdfWriter writer;
    CdfOptions options_;
    CdfGrid grid_;
    std::vector<std::string> names_;
    std::vector<int> vmap;
    std::vector<double> vmin, vmax;
    bool has_record = false;
    int outputs = 0;
    int64_t next_data = 0; // where the next output's values start
    std::string error_, path_;
    std::vector<double> row;
    std::vector<float> frow;
    void put(const double* v, size_t n);
    // Axis a's first value and spacing (0 for a single point).
    void axis(int a, double& low, double& step) const;
};

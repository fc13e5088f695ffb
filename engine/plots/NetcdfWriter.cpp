/*
 * Writes sampled fields into a netCDF classic file. The lower class collects dimensions, variables
 * and attributes in memory and counts the header's bytes as they come, so that end_define can fix
 * each variable's offset, write the header and open the data part. The upper class defines a grid
 * and its fields, then samples them for each output, streams the values in the order of that
 * layout and rewrites the header in place with the new ranges and record count. This works because
 * a rewritten header keeps its exact size.
 */
#include "plots/NetcdfWriter.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "runtime/RTException.h"

namespace {

constexpr int32_t tag_dimension = 10, tag_variable = 11, tag_attribute = 12;

int64_t padded(size_t n) {
    // Rounds up to a multiple of 4, the alignment of this format: 5 gives 8, while 8 and 0 stay.
    return int64_t((n + 3) & ~size_t(3));
}

int type_size(int type) {
    switch (type) {
    case CdfWriter::cdf_byte:
    case CdfWriter::cdf_char:
        return 1;
    case CdfWriter::cdf_short:
        return 2;
    case CdfWriter::cdf_int:
    case CdfWriter::cdf_float:
        return 4;
    case CdfWriter::cdf_double:
        return 8;
    default:
        return 0;
    }
}

// Big-endian bytes of a 32- or 64-bit value.
void put_be(unsigned char* to, const void* from, int n) {
    const auto* b = static_cast<const unsigned char*>(from);
    for (int i = 0; i < n; i++)
        to[i] = b[n - 1 - i];
}

} // namespace

CdfWriter::~CdfWriter() {
    // Closing can throw, and an exception leaving a destructor would end the program.
    try {
        close();
    } catch (...) {
    }
}

bool CdfWriter::open(const std::string& path, int buffer_size) {
    close();
    try {
        file.create(buffer_size, path.c_str());
    } catch (const RTException& e) {
        // The system's reason is preferred, then the exception's own message, then a fixed word.
        error = e.syserr ? std::strerror(e.syserr) : e.message ? e.message : "Create";
        return false;
    }
    if (file.state != BFile::writing) return false;
    state = 1;
    mode_ = define;
    // The size of a header without entries: 4 bytes of magic, 4 for the record count and 8 for the
    // head of each of the three lists.
    header = 32;
    offset = 0;
    numrecs = 0;
    error.clear();
    return true;
}

int CdfWriter::add_dimension(const std::string& name, int32_t length) {
    dim_names.push_back(name);
    dim_lengths.push_back(length);
    // Name length, padded name and dimension length, as put_header writes them: "time" takes 4 + 4
    // + 4 = 12 bytes. A length of 0 marks the record dimension.
    header += 4 + padded(name.size()) + 4;
    // Dimension and variable numbers are 1-based here; put_header subtracts 1 from a dimension
    // where the file wants 0-based ids.
    return int(dim_names.size());
}

int CdfWriter::add_variable(const std::string& name, int type, const std::vector<int>& dims) {
    Variable v;
    v.name = name;
    v.type = type;
    v.dims = dims;
    // Looks at the lengths known now, so a dimension has to be added before the variables that use
    // it.
    for (int d : dims)
        if (d >= 1 && size_t(d) <= dim_lengths.size() && dim_lengths[size_t(d - 1)] == 0)
            v.record = true;
    vars.push_back(std::move(v));
    // The fixed 24 bytes are the dimension count (4), the head of the attribute list (8), and
    // type, size and offset (4 each).
    header += 4 + padded(name.size()) + 4 * int64_t(dims.size()) + 24;
    return int(vars.size());
}

int CdfWriter::add_variable(const std::string& name, int type, int dim) {
    return add_variable(name, type, std::vector<int>{dim});
}

std::vector<CdfWriter::Attribute>& CdfWriter::attributes_of(int var) {
    // Number 0 stands for the file's global attributes. For a variable, at() throws when the
    // number is out of range, and the reference holds until the next variable is added.
    return var == 0 ? globals : vars.at(size_t(var - 1)).attributes;
}

void CdfWriter::add_text_attribute(int var, const std::string& name, const std::string& text) {
    // Once the header is written a new attribute would push it into the data behind it, so the
    // call has no effect then.
    if (mode_ != define) return;
    Attribute a;
    a.name = name;
    a.type = cdf_char;
    a.text = text;
    attributes_of(var).push_back(std::move(a));
    // The 8 bytes between the name and the text are the type and the character count.
    header += 4 + padded(name.size()) + 8 + padded(text.size());
}

void CdfWriter::add_double_attribute(int var, const std::string& name, double value) {
    double_attribute(var, name, {value});
}

void CdfWriter::add_double_attribute(int var, const std::string& name, double first,
                                     double second) {
    double_attribute(var, name, {first, second});
}

void CdfWriter::double_attribute(int var, const std::string& name, std::vector<double> values) {
    std::vector<Attribute>& list = attributes_of(var);
    if (mode_ == rewrite) {
        // While the header is being rewritten an attribute may change its values but not its size,
        // hence the match on name, type and number of values. Without a match nothing is changed.
        for (Attribute& a : list)
            if (a.name == name && a.type == cdf_double && a.values.size() == values.size()) {
                a.values = std::move(values);
                return;
            }
        return;
    }
    if (mode_ != define) return;
    // Doubles fill whole multiples of 4 bytes, so the values need no padding.
    header += 4 + padded(name.size()) + 8 + 8 * int64_t(values.size());
    Attribute a;
    a.name = name;
    a.type = cdf_double;
    a.values = std::move(values);
    list.push_back(std::move(a));
}

// Length, bytes, then zeros up to the next multiple of 4: a name of 5 characters takes 4 + 5 + 3 =
// 12 bytes.
void CdfWriter::put_name(const std::string& s) {
    file.write_int(int32_t(s.size()));
    if (!s.empty()) file.write(s.data(), int(s.size()));
    static const char zeros[4] = {0, 0, 0, 0};
    const int pad = int(padded(s.size()) - int64_t(s.size()));
    if (pad) file.write(zeros, pad);
}

// A list's tag and count; an empty list is 0, 0.
void CdfWriter::put_list_head(int32_t tag, size_t count) {
    file.write_int(count ? tag : 0);
    file.write_int(int32_t(count));
}

void CdfWriter::put_attributes(const std::vector<Attribute>& list) {
    put_list_head(tag_attribute, list.size());
    for (const Attribute& a : list) {
        put_name(a.name);
        file.write_int(a.type);
        switch (a.type) {
        case cdf_char: // count, bytes, padding
            // A text value has the same layout as a name, so the name routine writes it, count
            // included.
            put_name(a.text);
            break;
        case cdf_double:
            file.write_int(int32_t(a.values.size()));
            for (double v : a.values)
                file.write_double(v);
            break;
        default:
            raise_uncle("Unimplemented attribute type");
        }
    }
}

// Every field written here is counted by the starting size or by one of the add functions; change
// one side and the other must follow, or end_define rejects the file.
void CdfWriter::put_header(int32_t records) {
    static const unsigned char magic[4] = {'C', 'D', 'F', 1};
    file.write(magic, 4);
    file.write_int(records);
    put_list_head(tag_dimension, dim_names.size());
    for (size_t d = 0; d < dim_names.size(); d++) {
        put_name(dim_names[d]);
        file.write_int(dim_lengths[d]);
    }
    put_attributes(globals);
    put_list_head(tag_variable, vars.size());
    for (const Variable& v : vars) {
        put_name(v.name);
        file.write_int(int32_t(v.dims.size()));
        for (int d : v.dims)
            file.write_int(d - 1);
        put_attributes(v.attributes);
        file.write_int(v.type);
        file.write_int(int32_t(v.vsize));
        file.write_int(int32_t(v.begin));
    }
}

// Ends either of two states. After the first definition it computes the layout and writes the
// header at the start; in a rewrite it keeps the layout, writes the header over the old one and
// returns to where the file stood.
bool CdfWriter::end_define(int32_t records) {
    if (!state || (mode_ != define && mode_ != rewrite)) return false;
    try {
        // The format is big-endian, so the integers and doubles of the header are swapped on a
        // little-endian machine. Sample values get their bytes reversed in put_values instead.
        file.set_swap(std::endian::native == std::endian::little);
        int64_t back = 0;
        if (mode_ == rewrite) {
            file.flush();
            back = file.position();
            file.seek(0);
        } else {
            int64_t at = header;
            // The first pass places the variables of fixed size, the second those with a record
            // dimension, since the format puts the repeating records behind all fixed data. Within
            // a pass the order of adding decides, and values must be written in that same order.
            for (int pass = 0; pass < 2; pass++)
                for (Variable& v : vars) {
                    if (v.record != (pass == 1)) continue;
                    int64_t n = type_size(v.type);
                    for (int d : v.dims) {
                        if (d < 1 || size_t(d) > dim_lengths.size()) return false;
                        const int32_t len = dim_lengths[size_t(d - 1)];
                        // The record dimension has length 0 and is left out, so the size is that
                        // of one record: floats over (record, 10, 5) take 4 * 10 * 5 = 200 bytes.
                        if (len > 0) n *= len;
                    }
                    v.vsize = n;
                    v.begin = at;
                    at += n;
                    // Offsets and sizes are 32-bit in this format.
                    if (n > std::numeric_limits<int32_t>::max() ||
                        v.begin > std::numeric_limits<int32_t>::max())
                        return false;
                }
            offset = at;
        }
        put_header(records);
        // The offsets were laid out from the counted header size; if the bytes written differ from
        // it, they would point to the wrong places.
        if (mode_ == define && file.position() != header) return false;
        if (mode_ == rewrite) file.seek(back);
        numrecs = records;
        // From here on attributes are frozen, and a further end_define is refused until a rewrite
        // is begun.
        mode_ = data;
        return true;
    } catch (const RTException& e) {
        error = e.message ? e.message : "Write";
        return false;
    }
}

template <class T> void CdfWriter::put_values(const T* v, size_t n) {
    // Works in blocks to bound the staging buffer: 20000 values go out as 8192, 8192 and 3616, and
    // doubles need at most 64 KB.
    constexpr size_t chunk = 8192;
    staging.resize(chunk * sizeof(T));
    for (size_t i = 0; i < n; i += chunk) {
        const size_t m = std::min(chunk, n - i);
        for (size_t k = 0; k < m; k++)
            put_be(&staging[sizeof(T) * k], &v[i + k], int(sizeof(T)));
        file.write(staging.data(), int(sizeof(T) * m));
    }
}

void CdfWriter::write_values(const double* v, size_t n) {
    put_values(v, n);
}

void CdfWriter::write_values(const float* v, size_t n) {
    put_values(v, n);
}

void CdfWriter::flush() {
    if (state) file.flush();
}

void CdfWriter::seek(int64_t at) {
    if (state && file.position() != at) file.seek(at);
}

void CdfWriter::abandon() {
    if (state) file.abandon();
    close();
}

void CdfWriter::close() {
    // The open state is remembered and cleared first, so if closing the file throws, the writer
    // already counts as closed and a later call does not close it again.
    const bool was_open = state != 0;
    state = 0;
    mode_ = 0;
    dim_names.clear();
    dim_lengths.clear();
    globals.clear();
    vars.clear();
    header = 32;
    numrecs = 0;
    if (was_open) file.close();
}

// Turns any text into a name of 1 to 256 bytes: "a/b " becomes "a_b_", "-x" becomes "_x" and an
// empty text "_". A character of several bytes outside ASCII turns into one underscore per byte.
// Different texts can end up equal, which unique_name resolves.
std::string cdf_legal_name(const std::string& text) {
    std::string s = text.substr(0, 256);
    if (s.empty()) return "_";
    for (char& c : s) {
        // As a plain char, a byte from 0x80 up can be negative and would slip past the upper
        // limit.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || c == '/') c = '_';
    }
    for (size_t i = s.size(); i > 0 && s[i - 1] == ' '; i--)
        s[i - 1] = '_';
    const auto first = static_cast<unsigned char>(s[0]);
    if (!std::isalnum(first) && first != '_') s[0] = '_';
    return s;
}

namespace {

// A legal name not yet in use (a numbered suffix when taken); marks it used.
std::string unique_name(const std::string& text, std::unordered_set<std::string>& used) {
    const std::string base = cdf_legal_name(text);
    std::string name = base;
    for (int k = 2; used.count(name); k++) {
        std::string suffix(1, '_');
        suffix += std::to_string(k);
        // The suffix is put on the base and not on the previous try, so three fields T become T,
        // T_2 and T_3. Cutting the base first keeps a full-length name at 256 bytes.
        name = base.substr(0, 256 - suffix.size()) + suffix;
    }
    used.insert(name);
    return name;
}

} // namespace

bool CdfExport::open(const std::string& path, const CdfOptions& options, const CdfGrid& grid,
                     const std::vector<CdfField>& fields) {
    options_ = options;
    grid_ = grid;
    outputs = 0;
    error_.clear();
    path_ = path;
    const int dim = std::clamp(grid.dim, 1, 3);
    grid_.dim = dim;
    if (grid_.count[0] < 1) grid_.count[0] = 1;
    // Axes beyond the dimension get one point, and an axis without a count takes that of the
    // first: {50, 0, 0} in two dimensions becomes {50, 50, 1}.
    for (int a = 1; a < 3; a++)
        grid_.count[a] = a >= dim ? 1 : grid_.count[a] > 0 ? grid_.count[a] : grid_.count[0];
    if (!writer.open(path, 65536)) {
        error_ = "Can't open CDF output file";
        return false;
    }
    const int type = options.doubles ? CdfWriter::cdf_double : CdfWriter::cdf_float;
    writer.add_text_attribute(0, "title", options.title);
    // One set serves the record, the axes and the fields, so a field named like an axis gets a
    // suffix instead of a second variable of the same name.
    std::unordered_set<std::string> used;
    std::vector<int> dims;
    has_record = !options.record.empty();
    // The record dimension is added first because the format wants it as a variable's first
    // dimension. It and each axis get a variable of the same name, which by netCDF convention
    // holds the coordinates.
    if (has_record) {
        const std::string name = unique_name(options.record, used);
        const int d = writer.add_dimension(name, 0);
        writer.add_variable(name, type, d);
        dims.push_back(d);
    }
    for (int a = 0; a < dim; a++) {
        const std::string name = unique_name(options.coords[a], used);
        const int d = writer.add_dimension(name, grid_.count[a]);
        writer.add_variable(name, type, d);
        dims.push_back(d);
    }
    names_.clear();
    vmap.clear();
    for (const CdfField& f : fields) {
        const std::string name = unique_name(f.name, used);
        const int v = writer.add_variable(name, type, dims);
        // A placeholder that reserves room for two doubles in the header; write replaces it with
        // the range found.
        writer.add_double_attribute(v, "valid_range", -0.99 * cdf_missing, 0.99 * cdf_missing);
        writer.add_double_attribute(v, "missing_value", cdf_missing);
        if (name != f.name) writer.add_text_attribute(v, "long_name", f.name);
        names_.push_back(name);
        vmap.push_back(v);
    }
    // The limits start reversed, so the first stored value replaces both.
    vmin.assign(fields.size(), cdf_missing);
    vmax.assign(fields.size(), -cdf_missing);
    if (!writer.end_define(0)) {
        writer.close();
        error_ = "CDF Initialization Failure";
        return false;
    }
    // The axis variables are fixed in size and were added before the fields, so their values come
    // directly behind the header.
    for (int a = 0; a < dim; a++) {
        const int n = grid_.count[a];
        double lo, step;
        axis(a, lo, step);
        row.resize(size_t(n));
        for (int i = 0; i < n; i++)
            row[size_t(i)] = i * step + lo;
        put(row.data(), row.size());
    }
    // The start of the first record, or of the first field when there is no record dimension.
    next_data = writer.position();
    return true;
}

void CdfExport::axis(int a, double& low, double& step) const {
    if (a >= grid_.dim) {
        low = step = 0;
        return;
    }
    const int n = grid_.count[a];
    low = a == 0 ? grid_.low.x : a == 1 ? grid_.low.y : grid_.low.z;
    const double high = a == 0 ? grid_.high.x : a == 1 ? grid_.high.y : grid_.high.z;
    // Both ends are grid points: 5 points from 0 to 10 are 2.5 apart. A single point sits at the
    // low end with step 0.
    step = n > 1 ? (high - low) / (n - 1) : 0.0;
}

void CdfExport::put(const double* v, size_t n) {
    if (options_.doubles) {
        writer.write_values(v, n);
        return;
    }
    frow.resize(n);
    for (size_t i = 0; i < n; i++)
        frow[i] = float(v[i]);
    writer.write_values(frow.data(), n);
}

bool CdfExport::write(double record, const CdfValue& value) {
    if (!writer.is_open()) return false;
    // A stopped output is undone: the next starts where this one did, with
    // the ranges and count from before.
    struct Undo {
        CdfExport& x;
        std::vector<double> lo, hi;
        bool done = false;
        ~Undo() {
            if (done) return;
            x.vmin = lo;
            x.vmax = hi;
            --x.outputs;
        }
    } undo{*this, vmin, vmax};
    // Counted directly after undo is set up, so that its decrement has this increment to take
    // back.
    ++outputs;
    writer.seek(next_data);
    // The record's variable was added ahead of the fields, so its value opens each record.
    if (has_record) put(&record, 1);
    const int nx = grid_.count[0], ny = grid_.count[1], nz = grid_.count[2];
    double x0, dx, y0, dy, z0, dz;
    axis(0, x0, dx);
    axis(1, y0, dy);
    axis(2, z0, dz);
    for (size_t f = 0; f < vmap.size(); f++) {
        // Starts from the range so far, so valid_range covers the outputs up to this one.
        double lo = vmin[f], hi = vmax[f];
        // One row: the innermost axis at fixed outer coordinates.
        auto sample_row = [&](DPoint3 p, int n, int axis, double d) {
            row.resize(size_t(n));
            for (int k = 0; k < n; k++) {
                DPoint3 q = p;
                (axis == 0 ? q.x : axis == 1 ? q.y : q.z) += k * d;
                double v = 0;
                // A point without a value is stored as the missing value and kept out of the
                // range.
                if (!value(int(f), q, v)) {
                    row[size_t(k)] = cdf_missing;
                    continue;
                }
                // The range is of the values as stored, so no stored value
                // falls outside it.
                if (!options_.doubles) v = double(float(v));
                row[size_t(k)] = v;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            put(row.data(), row.size());
        };
        if (grid_.dim == 1) {
            sample_row({x0, 0, 0}, nx, 0, dx);
        } else {
            // The last dimension runs fastest in the file, so x is the outer loop and a row runs
            // along y in two dimensions or z in three.
            for (int i = 0; i < nx; i++) {
                const double x = i * dx + x0;
                if (grid_.dim == 2)
                    sample_row({x, y0, 0}, ny, 1, dy);
                else
                    for (int j = 0; j < ny; j++)
                        sample_row({x, j * dy + y0, z0}, nz, 2, dz);
                if (options_.poll) options_.poll();
            }
        }
        vmin[f] = lo;
        vmax[f] = hi;
    }
    // Flushed while undo is still armed, so an exception from writing out the data also restores
    // the ranges and the count.
    writer.flush();
    undo.done = true;
    // With records the next output goes behind this one; without, the position stays and each
    // output overwrites the last.
    if (has_record) next_data = writer.position();
    writer.rewrite_header();
    for (size_t f = 0; f < vmap.size(); f++)
        writer.add_double_attribute(vmap[f], "valid_range", vmin[f], vmax[f]);
    // Without a record dimension the header keeps a record count of 0, however often the fields
    // are written.
    if (!writer.end_define(has_record ? outputs : 0)) {
        error_ = "CDF Header Error";
        return false;
    }
    return true;
}

// The netCDF classic writer: header bytes against the format's layout built
// by hand, and grid exports of closed-form fields read back by ncdump and the
// netCDF4 module (missing values, value ranges, records, name mends).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "plots/NetcdfWriter.h"
#include "support/PythonReader.h"
#include "support/TempDirTest.h"

namespace {

// Big-endian bytes, as the format stores them.
struct Bytes {
    std::string b;
    // Highest byte first: 2 becomes 00 00 00 02. The shift works on the unsigned value, so
    // negative numbers keep their bit pattern.
    void i32(int32_t v) {
        for (int k = 3; k >= 0; k--)
            b += char((uint32_t(v) >> (8 * k)) & 0xFF);
    }
    // The float's bits are copied unchanged and then ordered like an integer's; a numeric
    // conversion would lose the fraction.
    void f32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        i32(int32_t(u));
    }
    // The high word goes first, so the eight bytes run from highest to lowest.
    void f64(double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        i32(int32_t(u >> 32));
        i32(int32_t(u & 0xFFFFFFFFu));
    }
    // A length, the characters, then zeros up to a multiple of 4: "abcde" is written as 5, five
    // characters and three zeros. The outer remainder keeps a length that is already a multiple of
    // 4 from getting four more.
    void name(const std::string& s) {
        i32(int32_t(s.size()));
        b += s;
        b.append((4 - s.size() % 4) % 4, '\0');
    }
};

// Reads four bytes, highest first; the caller must make sure that they exist. At offset 4 it
// yields the header's record count.
int32_t be32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; k++)
        v = v << 8 | uint8_t(s[at + k]);
    return int32_t(v);
}

class NetcdfWriterTest : public TempDirTest {
protected:
    void require_readers() {
        if (!have_python_modules("netCDF4, numpy") || std::system("ncdump > /dev/null 2>&1") == 127)
            GTEST_SKIP() << "netcdf-bin or python3-netcdf4 is not installed "
                            "(scripts/install-deps.sh installs them)";
    }
    // Error output is captured along with the header, so a failed run shows its reason in the
    // test's message.
    std::string ncdump_header(const std::string& path) {
        const std::string out = (dir / "ncdump.txt").string();
        const int rc = std::system(("ncdump -h " + path + " > " + out + " 2>&1").c_str());
        EXPECT_EQ(rc, 0) << read_text(out);
        return read_text(out);
    }
};

} // namespace

TEST_F(NetcdfWriterTest, HeaderAndDataBytesFollowTheClassicLayout) {
    const std::string path = (dir / "h.cdf").string();
    CdfWriter w;
    ASSERT_TRUE(w.open(path, 256));
    // Length 0 marks the record dimension, which grows with each output.
    const int d1 = w.add_dimension("abcde", 3), d2 = w.add_dimension("t", 0);
    // Id 0 addresses the file itself, so this attribute lands in the global list.
    w.add_text_attribute(0, "title", "ab");
    const int v = w.add_variable("v", CdfWriter::cdf_float, d1);
    w.add_double_attribute(v, "r", 1, 2);
    // The record dimension comes first, which makes this a record variable; "v" above has a fixed
    // size.
    const int u = w.add_variable("w", CdfWriter::cdf_double, {d2, d1});
    w.add_double_attribute(u, "m", 7);
    ASSERT_TRUE(w.end_define(0));
    // Values are written in file order: the three floats of the fixed variable, then one set of
    // three doubles per record.
    const float fv[3] = {1.5f, -2, 3};
    w.write_values(fv, 3);
    const double rec1[3] = {0.25, 1e300, -0.5}, rec2[3] = {4, 5, 6};
    w.write_values(rec1, 3);
    w.write_values(rec2, 3);
    w.flush();
    w.rewrite_header();
    // Two doubles replace two doubles, so the header keeps its length and the data behind it need
    // not move.
    w.add_double_attribute(v, "r", -1, 9);  // replaced in place
    w.add_double_attribute(v, "absent", 3); // nothing to replace: ignored
    // The header is written again over the old one, now with the count of two records.
    ASSERT_TRUE(w.end_define(2));
    EXPECT_FALSE(w.end_define(2)); // only after definitions or rewrite_header
    w.close();

    Bytes e;
    e.b = std::string("CDF\x01", 4);
    e.i32(2);
    // The numbers 10, 11 and 12 open the lists of dimensions, variables and attributes; each is
    // followed by the count of its entries.
    e.i32(10), e.i32(2), e.name("abcde"), e.i32(3), e.name("t"), e.i32(0);
    e.i32(12), e.i32(1), e.name("title"), e.i32(2), e.name("ab");
    e.i32(11), e.i32(2);
    // One dimension, with id 0. Ids in the file count from 0 in the order of definition, so
    // "abcde" is 0 and "t" is 1.
    e.name("v"), e.i32(1), e.i32(0);
    e.i32(12), e.i32(1), e.name("r"), e.i32(6), e.i32(2), e.f64(-1), e.f64(9);
    // The place of the variable's data offset: the type and the size, 4 bytes each, come before
    // it.
    const size_t v_begin = e.b.size() + 8;
    e.i32(5), e.i32(12), e.i32(0); // begin patched below
    // The dimensions are listed with the record dimension first, 1 and then 0.
    e.name("w"), e.i32(2), e.i32(1), e.i32(0);
    e.i32(12), e.i32(1), e.name("m"), e.i32(6), e.i32(1), e.f64(7);
    const size_t w_begin = e.b.size() + 8;
    // The type is double, and one record takes 3 * 8 = 24 bytes.
    e.i32(6), e.i32(24), e.i32(0);
    // The offsets can be filled in only now, because they depend on the length of the complete
    // header.
    const int32_t header = int32_t(e.b.size());
    Bytes patch;
    patch.i32(header);
    e.b.replace(v_begin, 4, patch.b);
    patch.b.clear();
    // The records start behind the 12 bytes of the fixed variable.
    patch.i32(header + 12);
    e.b.replace(w_begin, 4, patch.b);
    for (float x : fv)
        e.f32(x);
    for (double x : rec1)
        e.f64(x);
    for (double x : rec2)
        e.f64(x);
    const std::string got = read_text(path);
    ASSERT_EQ(got.size(), e.b.size());
    EXPECT_TRUE(got == e.b);
    // A bare comparison of the strings would not say where they differ, so the first differing
    // offset is reported. The size check above keeps the index valid in both.
    for (size_t i = 0; i < got.size(); i++)
        if (got[i] != e.b[i]) {
            ADD_FAILURE() << "first difference at byte " << i;
            break;
        }
}

TEST_F(NetcdfWriterTest, SteadyGridWithPointsOutsideAndMendedNames) {
    require_readers();
    const std::string path = (dir / "disk.cdf").string();
    CdfOptions o;
    o.title = "disk";
    int polls = 0;
    o.poll = [&] { ++polls; };
    CdfGrid g;
    g.dim = 2;
    g.low = {0, 0, 0};
    g.high = {2, 1, 0};
    // The steps are 0.1 in both directions: 20 over a width of 2, 10 over a height of 1.
    g.count[0] = 21;
    g.count[1] = 11;
    // x beside the coordinate x, '/' readers refuse, parentheses they take.
    const std::vector<CdfField> fields = {{"u"}, {"x"}, {"u/2"}, {"c"}, {"dx(u)"}};
    CdfExport out;
    ASSERT_TRUE(out.open(path, o, g, fields));
    // The disk of radius 0.45 about (1, 0.5): no grid point on its circle.
    ASSERT_TRUE(out.write(0, [](int f, const DPoint3& p, double& v) {
        // Returning false marks the point as outside, and the file then holds the missing value
        // 1e37 there.
        if ((p.x - 1) * (p.x - 1) + (p.y - 0.5) * (p.y - 0.5) > 0.45 * 0.45) return false;
        const double u = p.x * p.x + p.y;
        // Field 3 is a constant that a float cannot hold exactly: 0.1 is stored as about
        // 0.1000000015. A value range kept at the double 0.1 would lie below it, and a masking
        // reader would hide the whole disk; the script counts the masked points to rule this out.
        v = f == 0 ? u : f == 1 ? p.x : f == 2 ? u / 2 : f == 3 ? 0.1 : 2 * p.x;
        return true;
    }));
    out.close();
    // One poll per x position and field: 21 * 5 = 105.
    EXPECT_EQ(polls, 21 * 5);
    EXPECT_EQ(be32(read_text(path), 4), 0); // numrecs of a file without records

    const std::string h = ncdump_header(path);
    EXPECT_NE(h.find("u_2:long_name = \"u/2\""), std::string::npos) << h;
    // The coordinate already has the name x, so the field becomes x_2 and its own text is kept as
    // the long name.
    EXPECT_NE(h.find("x_2:long_name = \"x\""), std::string::npos) << h;
    // The script opens the file twice: without masking, to see the stored numbers, and with it, to
    // see what an ordinary reader would show.
    const PythonRun r = run_python(dir, R"(
import sys, netCDF4, numpy as np
f = netCDF4.Dataset(sys.argv[1]); f.set_auto_mask(False)
M = np.float32(1e37)
assert list(f.variables) == ['x', 'y', 'u', 'x_2', 'u_2', 'c', 'dx(u)'], list(f.variables)
assert f.title == 'disk' and not hasattr(f['u'], 'long_name')
assert not any(d.isunlimited() for d in f.dimensions.values())
x = f['x'][:]; y = f['y'][:]
assert np.allclose(x, np.linspace(0, 2, 21)) and np.allclose(y, np.linspace(0, 1, 11))
X, Y = np.meshgrid(x.astype(float), y.astype(float), indexing='ij')
inside = (X - 1)**2 + (Y - 0.5)**2 < 0.45**2
for name, want in [('u', X**2 + Y), ('x_2', X), ('u_2', (X**2 + Y) / 2), ('dx(u)', 2 * X)]:
    v = f[name][:]
    assert v.dtype == np.float32 and v.shape == (21, 11), (name, v.dtype, v.shape)
    assert np.all(v[~inside] == M), name
    assert np.allclose(v[inside], want[inside], rtol=1e-6), name
    lo, hi = f[name].valid_range
    assert lo == v[inside].min() and hi == v[inside].max(), (name, lo, hi)
    assert f[name].missing_value == float(M)
g = netCDF4.Dataset(sys.argv[1])
c = g['c'][:]
assert np.ma.count_masked(c) == (~inside).sum(), np.ma.count_masked(c)
print('inside', inside.sum())
)",
                                   path);
    EXPECT_EQ(r.status, 0) << r.output;
    // i^2 + j^2 <= 20 over |i| <= 10, |j| <= 5 (steps of 0.1 from the centre).
    EXPECT_EQ(r.output, "inside 69\n");
}

TEST_F(NetcdfWriterTest, RecordsAtThreeTimesInDoubles) {
    require_readers();
    const std::string path = (dir / "t.cdf").string();
    CdfOptions o;
    o.title = "heat";
    // Naming a record dimension turns each output into a new record instead of a replacement.
    o.record = "t";
    o.doubles = true;
    CdfGrid g;
    g.low = {0, 0, 0};
    g.high = {1, 3, 0};
    g.count[0] = 3;
    g.count[1] = 4;
    CdfExport out;
    ASSERT_TRUE(out.open(path, o, g, {{"v"}, {"w"}}));
    for (double t : {0.5, 1.0, 1.5}) {
        if (t == 1.5) {
            // An output stopped halfway (an evaluation failure) leaves no trace.
            int calls = 0;
            // The seventh call falls within the twelve points of the first field, so the output
            // breaks off with only part of a grid evaluated.
            EXPECT_THROW(out.write(9,
                                   [&](int, const DPoint3&, double& v) {
                                       if (++calls == 7) throw std::runtime_error("stop");
                                       // The true maximum is 1 + 1.5 * 3 = 5.5, so a leftover 100
                                       // would show in the value range as well as in the data.
                                       v = 100;
                                       return true;
                                   }),
                         std::runtime_error);
        }
        ASSERT_TRUE(out.write(t, [t](int f, const DPoint3& p, double& v) {
            v = p.x + t * p.y;
            return f == 0; // w lies outside everywhere
        }));
        // Complete after every output: the header counts the records so far.
        EXPECT_EQ(be32(read_text(path), 4), int(2 * t));
        // The export is still open here, so the file has to be readable between outputs.
        ncdump_header(path);
    }
    out.close();
    const PythonRun r = run_python(dir, R"(
import sys, netCDF4, numpy as np
f = netCDF4.Dataset(sys.argv[1]); f.set_auto_mask(False)
M = float(np.float32(1e37))
assert f.dimensions['t'].isunlimited() and len(f.dimensions['t']) == 3
t = f['t'][:]; x = f['x'][:]; y = f['y'][:]
assert list(t) == [0.5, 1.0, 1.5] and t.dtype == np.float64 and x.dtype == np.float64
assert list(y) == [0, 1, 2, 3]
v = f['v'][:]
assert v.dtype == np.float64 and v.shape == (3, 3, 4)
for k in range(3):
    assert np.array_equal(v[k], x[:, None] + t[k] * y[None, :]), k
assert list(f['v'].valid_range) == [0, 1 + 1.5 * 3], f['v'].valid_range
assert list(f['w'].valid_range) == [M, -M], f['w'].valid_range
assert np.all(f['w'][:] == M)
print('ok')
)",
                                   path);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "ok\n");
}

TEST_F(NetcdfWriterTest, ASteadyOutputReplacesTheLastGrid) {
    const std::string path = (dir / "s.cdf").string();
    CdfOptions o;
    // No record name is set, so every output goes to the same place in the file.
    o.doubles = true;
    CdfGrid g;
    g.count[0] = 2;
    g.count[1] = 2;
    CdfExport out;
    ASSERT_TRUE(out.open(path, o, g, {{"u"}}));
    size_t size = 0;
    for (double c : {1.0, 2.0}) {
        ASSERT_TRUE(out.write(0, [c](int, const DPoint3& p, double& v) {
            v = c + p.x;
            return true;
        }));
        const std::string bytes = read_text(path);
        // The first pass fixes the size and the second must not add to it.
        if (c == 1) size = bytes.size();
        ASSERT_EQ(bytes.size(), size);
        // The last grid value, at (1, 1), as a big-endian double.
        Bytes last;
        last.f64(c + 1);
        // The only field is the last variable, so its last value fills the final 8 bytes: 1 + 1 =
        // 2 first, then 2 + 1 = 3.
        EXPECT_EQ(bytes.substr(size - 8), last.b);
        // The count stays 0 after two outputs, because nothing in the file is a record.
        EXPECT_EQ(be32(bytes, 4), 0);
    }
}

TEST_F(NetcdfWriterTest, OneAndThreeDimensionalGridsRunXOutermost) {
    require_readers();
    struct Case {
        int dim, nx, ny, nz;
        const char* shape;
    };
    // A zero second or third count takes the first.
    for (const Case& c : {Case{1, 5, 0, 0, "(5,)"}, Case{3, 4, 3, 0, "(4, 3, 4)"}}) {
        SCOPED_TRACE(c.dim);
        const std::string path = (dir / ("g" + std::to_string(c.dim) + ".cdf")).string();
        CdfOptions o;
        o.coords[0] = "r", o.coords[1] = "s", o.coords[2] = "q";
        CdfGrid g;
        g.dim = c.dim;
        g.low = {-1, 0, 2};
        g.high = {1, 1, 3};
        // In three dimensions the counts 4, 3, 0 become 4, 3, 4.
        g.count[0] = c.nx, g.count[1] = c.ny, g.count[2] = c.nz;
        CdfExport out;
        ASSERT_TRUE(out.open(path, o, g, {{"f"}}));
        ASSERT_TRUE(out.write(0, [&](int, const DPoint3& p, double& v) {
            EXPECT_EQ(c.dim < 2 ? p.y : c.dim < 3 ? p.z : 0.0, 0.0);
            // The weights 1, 10 and 100 make each axis recognisable, so exchanged axes would
            // change the values as well as the shape.
            v = p.x + 10 * p.y + 100 * p.z;
            return true;
        }));
        out.close();
        ncdump_header(path);
        const PythonRun r = run_python(dir, R"(
import sys, netCDF4, numpy as np
f = netCDF4.Dataset(sys.argv[1]); f.set_auto_mask(False)
v = f['f'][:].astype(float)
axes = [f[n][:].astype(float) for n in ('r', 's', 'q') if n in f.variables]
want = axes[0].copy()
if len(axes) == 3:
    want = axes[0][:, None, None] + 10 * axes[1][None, :, None] + 100 * axes[2][None, None, :]
assert np.allclose(v, want, rtol=1e-6), (v, want)
assert np.allclose(axes[0], np.linspace(-1, 1, len(axes[0])))
print(v.shape, f['f'].dimensions)
)",
                                       path);
        EXPECT_EQ(r.status, 0) << r.output;
        // The dimensions are listed with the outermost first, so x, here called r, leads and the
        // last axis varies fastest.
        EXPECT_EQ(r.output,
                  std::string(c.shape) + (c.dim == 1 ? " ('r',)\n" : " ('r', 's', 'q')\n"));
    }
}

TEST_F(NetcdfWriterTest, FailuresAndLegalNames) {
    CdfExport out;
    CdfOptions o;
    CdfGrid g;
    EXPECT_FALSE(out.open((dir / "no/such/dir/a.cdf").string(), o, g, {{"u"}}));
    EXPECT_EQ(out.error(), "Can't open CDF output file");
    // Writing after a failed open reports failure again; the caller does not have to test is_open
    // first.
    EXPECT_FALSE(out.write(0, [](int, const DPoint3&, double&) { return false; }));
    // 1e5 x 1e5 floats do not fit the format's 32-bit offsets.
    g.count[0] = 100000;
    // At 4 bytes a value the grid would take 4e10 bytes, far above the 2^31 - 1 that a signed
    // 32-bit offset reaches.
    EXPECT_FALSE(out.open((dir / "big.cdf").string(), o, g, {{"u"}}));
    EXPECT_EQ(out.error(), "CDF Initialization Failure");
    EXPECT_FALSE(out.is_open());

    // The replacement works byte by byte: the two bytes of an accented letter give two
    // underscores. Spaces survive inside a name but not at its end, a leading minus is replaced,
    // an empty text becomes a single underscore, and names are cut at 256 characters.
    const struct {
        std::string text, name;
    } names[] = {
        {"u/2", "u_2"}, {"a\tb\n", "a_b_"},
        {"-u", "_u"},   {"u  ", "u__"},
        {"", "_"},      {"dx(u)", "dx(u)"},
        {"2*u", "2*u"}, {"\xc3\xa9", "__"},
        {"a b", "a b"}, {std::string(300, 'a'), std::string(256, 'a')},
    };
    for (const auto& c : names)
        EXPECT_EQ(cdf_legal_name(c.text), c.name) << c.text;
}

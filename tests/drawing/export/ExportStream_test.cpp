// The export stream's number forms against the C library's printf, and its
// append mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "export/ExportStream.h"
#include "support/TempDirTest.h"

namespace {
class ExportStreamTest : public TempDirTest {};
} // namespace

TEST_F(ExportStreamTest, GeneralFormMatchesPrintfAndAppendKeepsTheFile) {
    const double inf = std::numeric_limits<double>::infinity();
    // The values sit where the general form changes shape: 0.0001 stays fixed while 1e-5 takes an
    // exponent, 123456 keeps its digits while 1234567 is rounded to six, and 999999.5 rounds up to
    // 1e+06. The sign of -0.0, a subnormal and the infinities are covered too.
    const double values[] = {0,
                             -0.0,
                             1,
                             0.1,
                             1.0 / 3,
                             -2.0 / 3,
                             123456,
                             1234567,
                             999999.5,
                             9999995,
                             1e-5,
                             1.5e-4,
                             0.0001,
                             100000,
                             1e16,
                             -2.5e-300,
                             5e-324,
                             1e300,
                             9.999999933815813e36,
                             double(float(0.1)),
                             inf,
                             -inf};
    const std::string path = (dir / "g.txt").string();
    std::string want;
    ExportStream s;
    ASSERT_TRUE(s.open(path.c_str()));
    for (double v : values) {
        char b[64];
        std::snprintf(b, sizeof b, "%g ", v);
        want += b;
        s.put_g(v);
        s.put(' ');
    }
    // Closing first makes sure that the numbers are in the file before it is opened again. Without
    // the second argument to open, the text added below would not follow them.
    ASSERT_TRUE(s.close());
    ASSERT_TRUE(s.open(path.c_str(), true));
    s.put("end");
    ASSERT_TRUE(s.close());
    EXPECT_EQ(read_text(path), want + "end");
}

// The valued SELECT vocabulary: the values of integer settings are range-tested
// before they become integers.
#include "reader/Switches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "reader/PDEParserData.h"

namespace {

TEST(Switches, IntegerSettingsOutsideTheirRangeBecomeZero) {
    struct Case {
        double value;
        double stored;
    } cases[] = {
        {12.7, 12},
        {-3.5, -3},
        {1e300, 0},
        {-1e10, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SelectorFields f;
        PDEValue item;
        item.text.set("NGRID");
        Switches::selectvalue(f, 1, item, c.value);
        ASSERT_EQ(f.settings.count("NGRID"), 1u);
        EXPECT_EQ(f.settings["NGRID"], c.stored);
    }
}

} // namespace

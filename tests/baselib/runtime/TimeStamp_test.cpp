/*
 * Checks how a TimeStamp splits a time in seconds into calendar fields, prints them, and turns
 * into a difference. The helpers build the input from calendar values in UTC and collect the
 * printed text from a buffer. A difference overwrites the fields of the object it is called on,
 * and duration_text then prints those fields.
 */
#include "runtime/TimeStamp.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "containers/BString.h"

namespace {

// The tm struct counts years from 1900 and months from 0. timegm reads the fields as UTC, so the
// result doesn't depend on the time zone of the machine.
std::int64_t utc_time(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<std::int64_t>(timegm(&tm));
}

std::string text(const TimeStamp& t) {
    char b[64];
    t.text(b, sizeof b);
    return b;
}

std::string duration(const TimeStamp& t) {
    char b[64];
    t.duration_text(b, sizeof b);
    return b;
}

} // namespace

TEST(TimeStamp, CalendarFieldsAndText) {
    TimeStamp t(utc_time(2007, 3, 5, 9, 4, 3), true);
    EXPECT_EQ(t.utc, 1);
    EXPECT_EQ(t.year, 2007);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.weekday, 1); // a Monday
    // Counted from 1: 31 days of January, 28 of February and 5 of March make 64.
    EXPECT_EQ(t.year_day, 64);
    EXPECT_EQ(t.daylight, 0);
    EXPECT_EQ(text(t), "09:04:03 3/5/07");
    BString b;
    t.text(b);
    EXPECT_STREQ(b.c_str(), "09:04:03 3/5/07");
    EXPECT_EQ(text(TimeStamp(utc_time(2024, 12, 31, 23, 59, 58), true)), "23:59:58 12/31/24");
}

TEST(TimeStamp, LocalTimeAndNow) {
    // With the zone fixed to UTC, noon stays hour 12 in local time wherever the test runs.
    setenv("TZ", "UTC", 1);
    tzset();
    TimeStamp t(utc_time(2023, 7, 1, 12, 0, 0), false);
    EXPECT_EQ(t.utc, 0);
    EXPECT_EQ(t.hour, 12);
    std::int64_t before = static_cast<std::int64_t>(::time(nullptr));
    TimeStamp now(true);
    EXPECT_GE(now.time, before);
    EXPECT_LE(now.time, before + 5);
    EXPECT_GE(now.year, 2024);
}

TEST(TimeStamp, DifferenceBorrows) {
    // Second row: 10 - 50 seconds borrows a minute and gives 20; 0 - 59 - 1 minutes borrows an
    // hour and gives 0; 0 - 23 - 1 hours borrows a day and gives 0; day 1 - 31 - 1 borrows the 31
    // days of January and gives 0. The duration text has no day field, so one day prints as 24
    // hours.
    struct Case {
        int later[6], earlier[6];
        int day, hour, minute, second;
        const char* duration;
    } cases[] = {
        {{2023, 2, 1, 0, 0, 10}, {2023, 1, 31, 0, 0, 0}, 1, 0, 0, 10, "24:00:10"},
        {{2023, 2, 1, 0, 0, 10}, {2023, 1, 31, 23, 59, 50}, 0, 0, 0, 20, "00:00:20"},
        {{2023, 3, 1, 1, 30, 0}, {2023, 2, 28, 2, 0, 0}, 0, 23, 30, 0, "23:30:00"},
        {{2024, 1, 1, 0, 0, 5}, {2023, 12, 31, 0, 0, 0}, 1, 0, 0, 5, "24:00:05"},
        {{2023, 5, 10, 8, 20, 30}, {2023, 5, 10, 7, 45, 40}, 0, 0, 34, 50, "00:34:50"},
    };
    for (const Case& c : cases) {
        const int* a = c.later;
        const int* b = c.earlier;
        TimeStamp later(utc_time(a[0], a[1], a[2], a[3], a[4], a[5]), true);
        TimeStamp earlier(utc_time(b[0], b[1], b[2], b[3], b[4], b[5]), true);
        later.difference(earlier);
        EXPECT_EQ(later.day, c.day) << c.duration;
        EXPECT_EQ(later.hour, c.hour) << c.duration;
        EXPECT_EQ(later.minute, c.minute) << c.duration;
        EXPECT_EQ(later.second, c.second) << c.duration;
        EXPECT_EQ(duration(later), c.duration);
        BString text;
        later.duration_text(text);
        EXPECT_STREQ(text.c_str(), c.duration);
    }
}

TEST(TimeStamp, DifferenceTwiceStaysInBounds) {
    TimeStamp a(utc_time(2023, 1, 1, 0, 0, 0), true);
    TimeStamp b(utc_time(2023, 1, 2, 0, 0, 0), true);
    // Day 1 - 2 is -1; the borrow adds 31 and takes the month from 0 to -1.
    a.difference(b); // negative day: borrows from the month before January
    EXPECT_EQ(a.month, -1);
    EXPECT_EQ(a.day, 30);
    TimeStamp c(utc_time(2023, 1, 31, 0, 0, 0), true);
    // Day 30 - 31 is -1 and month -1 - 1 is -2; the borrow adds 31 again, giving day 30 and month
    // -3.
    a.difference(c); // borrows again with month -1: the month table is still indexed in range
    EXPECT_EQ(a.month, -3);
    EXPECT_EQ(a.day, 30);
}

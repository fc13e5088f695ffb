/*
 * Breaks a count of seconds since 1970 into calendar fields, in UTC or local time, and prints or
 * subtracts them. Both constructors end in set_time, while difference works in place and leaves
 * elapsed amounts that duration_text can print.
 */
#include "runtime/TimeStamp.h"

#include <cstdio>
#include <ctime>

namespace {
// Length of the month before month m (1-12); February always 28.
constexpr int previous_month_days[12] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30};
} // namespace

TimeStamp::TimeStamp(bool utc_flag) {
    set_now(utc_flag);
}

TimeStamp::TimeStamp(std::int64_t t, bool utc_flag) {
    set_time(t, utc_flag);
}

void TimeStamp::set_now(bool utc_flag) {
    set_time(static_cast<std::int64_t>(::time(nullptr)), utc_flag);
}

void TimeStamp::set_time(std::int64_t t, bool utc_flag) {
    time = t;
    utc = utc_flag ? 1 : 0;
    std::time_t tt = static_cast<std::time_t>(t);
    // The _r forms fill this local tm, so threads stamping times at once share no static buffer.
    std::tm tm{};
    if (utc_flag)
        gmtime_r(&tt, &tm);
    else
        localtime_r(&tt, &tm);
    second = tm.tm_sec;
    minute = tm.tm_min;
    hour = tm.tm_hour;
    day = tm.tm_mday;
    month = tm.tm_mon + 1;
    year = tm.tm_year + 1900;
    weekday = tm.tm_wday;
    year_day = tm.tm_yday + 1;
    // A negative tm_isdst means unknown and is stored as 0.
    daylight = tm.tm_isdst > 0 ? 1 : 0;
}

void TimeStamp::text(char* buf, size_t n) const {
    if (!buf || n == 0) return;
    snprintf(buf, n, "%02d:%02d:%02d %d/%d/%02d", hour, minute, second, month, day, year - 2000);
}

void TimeStamp::duration_text(char* buf, size_t n) const {
    if (!buf || n == 0) return;
    snprintf(buf, n, "%02d:%02d:%02d", hour + 24 * day, minute, second);
}

void TimeStamp::difference(const TimeStamp& e) {
    time -= e.time;
    // Smallest unit first, so that a borrow reaches the next field before that field is tested.
    // 10:00:05 minus 9:59:50 gives second -45, then 15 with minute -1; minute -60 becomes 0 with
    // hour 9, leaving 0:00:15.
    second -= e.second;
    if (second < 0) {
        second += 60;
        minute -= 1;
    }
    minute -= e.minute;
    if (minute < 0) {
        minute += 60;
        hour -= 1;
    }
    hour -= e.hour;
    if (hour < 0) {
        hour += 24;
        day -= 1;
        year_day -= 1;
    }
    year_day -= e.year_day;
    if (year_day < 0) {
        year_day += 365;
        year -= 1;
    }
    year -= e.year;
    day -= e.day;
    if (day < 0) {
        // A record that already holds a difference may carry any month; wrap it into 1-12.
        int m = ((month - 1) % 12 + 12) % 12;
        month -= 1;
        day += previous_month_days[m];
    }
    month -= e.month;
}

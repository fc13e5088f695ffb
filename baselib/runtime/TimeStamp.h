// Calendar time stamps for run start, end and elapsed times.
#pragma once

#include <cstddef>
#include <cstdint>

class TimeStamp {
public:
    std::int64_t time = 0; // seconds since 1970-01-01 00:00 UTC
    int utc = 0;
    int second = 0, minute = 0, hour = 0;
    int day = 0;   // 1-31
    int month = 0; // 1-12
    int year = 0;  // four digits
    int weekday = 0;
    int year_day = 0; // 1-366
    int daylight = 0;

    explicit TimeStamp(bool utc = false);
    TimeStamp(std::int64_t time, bool utc);

    void set_now(bool utc = false);
    void set_time(std::int64_t time, bool utc);

    // "%02d:%02d:%02d %d/%d/%02d": hour, minute, second, month, day, year - 2000.
    void text(char* buf, size_t n) const;
    // "%02d:%02d:%02d": hour + 24 * day, minute, second.
    void duration_text(char* buf, size_t n) const;
    // Forms for string classes with set(const char*).
    template <class S> void text(S& out) const {
        char b[64];
        text(b, sizeof b);
        out.set(b);
    }
    template <class S> void duration_text(S& out) const {
        char b[64];
        duration_text(b, sizeof b);
        out.set(b);
    }

    // Turns this record into this minus earlier, field by field with borrows.
    void difference(const TimeStamp& earlier);
};

// Benchmark helper: repeated timing of one configuration.  Every figure a
// benchmark prints is the median of at least five runs with the minimum and the
// maximum beside it; speed-ups are ratios of medians taken in the same run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <time.h>

namespace bench {

inline double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Seconds of CPU time the process has used.
inline double cpu_now() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The process's resident bytes.
inline long rss_bytes() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * 4096;
}

// Seconds of one call of f.
template <class F> double seconds(F&& f) {
    const double t0 = now();
    f();
    return now() - t0;
}

struct Stats {
    double median = 0, min = 0, max = 0;
    int runs = 0;
    // The statistic per unit: count / seconds (rates) or seconds / count.
    Stats per(double count) const { return {median / count, min / count, max / count, runs}; }
    Stats rate(double count) const { return {count / median, count / max, count / min, runs}; }
    Stats scaled(double f) const { return {median * f, min * f, max * f, runs}; }
};

inline Stats summarize(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    Stats s;
    s.runs = (int)t.size();
    if (t.empty()) return s;
    const size_t n = t.size();
    s.median = n % 2 ? t[n / 2] : 0.5 * (t[n / 2 - 1] + t[n / 2]);
    s.min = t.front();
    s.max = t.back();
    return s;
}

struct Runs {
    int min_runs = 5;
    int max_runs = 21;
    double settle = 0.02; // relative change of the median that counts as settled
};

// Times f at least min_runs times, then further runs until adding two more
// moves the median by less than `settle` (or max_runs is reached).
template <class F> Stats repeat(F&& f, Runs r = {}) {
    std::vector<double> t;
    for (int k = 0; k < r.min_runs; k++)
        t.push_back(seconds(f));
    double median = summarize(t).median;
    while ((int)t.size() + 2 <= r.max_runs) {
        t.push_back(seconds(f));
        t.push_back(seconds(f));
        const double next = summarize(t).median;
        const bool settled = std::abs(next - median) <= r.settle * median;
        median = next;
        if (settled) break;
    }
    return summarize(t);
}

// Times a and b in turn (a b a b ...), so both see the same drift of the
// machine; the same rules as repeat.
template <class A, class B> void repeat_pair(A&& a, B&& b, Stats& sa, Stats& sb, Runs r = {}) {
    std::vector<double> ta, tb;
    auto one = [&] {
        ta.push_back(seconds(a));
        tb.push_back(seconds(b));
    };
    for (int k = 0; k < r.min_runs; k++)
        one();
    double ma = summarize(ta).median, mb = summarize(tb).median;
    while ((int)ta.size() + 2 <= r.max_runs) {
        one();
        one();
        const double na = summarize(ta).median, nb = summarize(tb).median;
        const bool settled =
            std::abs(na - ma) <= r.settle * ma && std::abs(nb - mb) <= r.settle * mb;
        ma = na;
        mb = nb;
        if (settled) break;
    }
    sa = summarize(ta);
    sb = summarize(tb);
}

// "median [min - max]" with the printf format of one number (e.g. "%.3f").
inline std::string text(const Stats& s, const char* fmt) {
    auto one = [fmt](double x) {
        char b[64];
        std::snprintf(b, sizeof b, fmt, x);
        return std::string(b);
    };
    return one(s.median) + " [" + one(s.min) + " - " + one(s.max) + "]";
}

} // namespace bench

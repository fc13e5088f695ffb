#include "vocabulary/RepeatStack.h"

#include <cmath>

#include "runtime/Platform.h"

int RepeatStack::push(const char* name, double first, double step, double last,
                      const TextLoc& resume, const TextLoc& header) {
    RepeatRecord r;
    r.name = name;
    r.current = r.first = first;
    r.step = step;
    r.last = last;
    r.resume = resume;
    r.header = header;
    records.push_back(std::move(r));
    return depth();
}

void RepeatStack::pop() {
    if (!records.empty()) records.pop_back();
}

double RepeatStack::passes(double first, double step, double last) {
    FPTrapMask quiet; // the bounds may be far apart: the count is tested, not trapped
    if (!std::isfinite(first) || !std::isfinite(step) || !std::isfinite(last) || step == 0)
        return HUGE_VAL;
    double span = (last + step * 1e-5 - first) / step;
    if (!std::isfinite(span)) return HUGE_VAL;
    if (span < 0) return 1; // the first pass runs in any case
    double n = std::floor(span) + 1;
    // A step lost in the range's rounding would leave the value where it is.
    double far_end = std::fabs(first) > std::fabs(last) ? first : last;
    if (far_end + step == far_end) return HUGE_VAL;
    return n;
}

bool RepeatStack::advance() {
    RepeatRecord& r = top();
    r.current += r.step;
    double limit = r.last + r.step * 1e-5;
    return r.step > 0 ? r.current > limit : r.current < limit;
}

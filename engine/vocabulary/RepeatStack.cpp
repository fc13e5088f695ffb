#include "vocabulary/RepeatStack.h"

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

bool RepeatStack::advance() {
    RepeatRecord& r = top();
    r.current += r.step;
    double limit = r.last + r.step * 1e-5;
    return r.step > 0 ? r.current > limit : r.current < limit;
}

/*
 * Keeps pairs of master and image numbers and the variable mapping of each periodic map, and owns
 * the numbered list of those maps. A pair list holds its pairs in a vector and finds them through
 * two hash tables, which store 1-based positions and must change together with the vector. The map
 * list grows only its pointer array while the maps stay where they are on the heap, so a reference
 * from at() outlives growth. Copying a list rebuilds the pairs through add(), which keeps the
 * tables right under new numbers.
 */
#include "domain/Periodic.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "problem/VariableTable.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "trees/Tree.h"

// After add(5, 0) returns 1, add(5, 9) completes that same pair and returns 1 again, while a later
// add(5, 11) appends pair 2.
int PairList::add(int a, int b) {
    auto it = index.find(key(a, b));
    if (it != index.end()) return it->second;
    auto open = index.find(key(a, 0));
    if (b != 0 && open != index.end()) {
        int i = open->second;
        // The old key must go, or a later add(a, 0) would find a pair that now has an image.
        index.erase(open);
        pairs[(size_t)i - 1].second = b;
        index.emplace(key(a, b), i);
        return i;
    }
    pairs.push_back({a, b});
    int i = (int)pairs.size();
    index.emplace(key(a, b), i);
    // emplace leaves an existing entry alone, so image_of(a) stays with the earliest pair: 9 for 5
    // after (5,9) and (5,11).
    first.emplace(a, i);
    return i;
}

int PairList::image_of(int a) const {
    auto it = first.find(a);
    return it == first.end() ? 0 : pairs[(size_t)it->second - 1].second;
}

void PairList::clear() {
    pairs.clear();
    index.clear();
    first.clear();
}

void PairList::print(FILE* f, const char* caption) const {
    std::fprintf(f, "%s ", caption);
    int n = count();
    for (int i = 1; i <= n; ++i) {
        std::fprintf(f, "(%d,%d)", pairs[(size_t)i - 1].first, pairs[(size_t)i - 1].second);
        if (i % 10 == 0) std::fprintf(f, "\n");
    }
    // A full last row has already ended its line; an empty list still needs one after the caption.
    if (n == 0 || n % 10 != 0) std::fprintf(f, "\n");
}

Periodic::Periodic() : thread((int16_t)thread_number()) {
    flags.name = "pflags";
    sign.name = "psign";
    variable_map.name = "pmap";
    for (Transform3& t : transform) {
        t.identity();
        t.m00 = t.m11 = t.m22 = 0;
    }
}

Periodic::~Periodic() {
    TRACE_FN("Periodic::destructor");
    Tree::free_tree(&expression);
}

void Periodic::set_variables(int n, double s) {
    flags.resize(n, n);
    flags.fill(0);
    sign.resize(n, n);
    variable_map.resize(n, n);
    for (int i = 1; i <= n; ++i) {
        sign[i] = s;
        variable_map[i] = (uint16_t)i;
    }
}

bool Periodic::image_match(const DPoint3& p, const DPoint3& q, int k) const {
    // Any k other than 0 selects the master-to-image transform.
    DPoint3 t = transform[k == 0 ? 0 : 1].apply(p);
    double dx = t.x - q.x, dy = t.y - q.y, dz = t.z - q.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) <= tolerance;
}

void Periodic::print_map(FILE* f, const VariableTable* names) const {
    auto name = [&](int v) {
        const char* s = names ? names->name(v) : nullptr;
        return s ? s : "?";
    };
    for (int i = 1; i <= variable_map.length(); ++i) {
        int j = variable_map[i];
        if (j == i) continue;
        bool positive = i <= sign.length() && sign[i] > 0;
        std::fprintf(f, positive ? " %s:%s" : " %s:-%s", name(i), name(j));
    }
}

PeriodicList::PeriodicList() : thread((int16_t)thread_number()) {}

PeriodicList::~PeriodicList() {
    TRACE_FN("Periodic::destruct");
    clear();
}

Periodic& PeriodicList::at(int m) const {
    if (m < 1 || m > count || !items[m]) {
        std::string text = "INVALID PERIODIC MAP " + std::to_string(m);
        Exec_Error(text.c_str());
    }
    return *items[m];
}

void PeriodicList::resize(int n, int c) {
    int want = std::max(n, c);
    if (want > capacity) {
        Periodic** a = new Periodic*[want + 1]();
        for (int i = 1; i <= capacity; ++i)
            a[i] = items[i];
        delete[] items;
        items = a;
        capacity = want;
    }
    // Runs only when the list shrinks, and the capacity stays. Raising the count this way leaves
    // null entries, which at() refuses.
    for (int i = n + 1; i <= count; ++i) {
        delete items[i];
        items[i] = nullptr;
    }
    count = n;
}

int PeriodicList::one_more() {
    // Passing the present count keeps resize() from deleting records; the capacity then goes 0, 4,
    // 8, 13.
    if (count + 1 > capacity) resize(count, std::max(count + 1, capacity * 6 / 5 + 4));
    items[++count] = new Periodic;
    return count;
}

void PeriodicList::clear() {
    for (int i = 1; i <= count; ++i)
        delete items[i];
    delete[] items;
    items = nullptr;
    count = capacity = 0;
}

void PeriodicList::print(FILE* f, const char* caption) const {
    std::fprintf(f, "\n        %s\n", caption ? caption : "");
    for (int m = 1; m <= count; ++m) {
        const Periodic& p = at(m);
        std::fprintf(f, "PERIODIC %d\n", m);
        p.joints.print(f, "Jointpairs");
        p.edges.print(f, "Edgepairs");
        p.faces.print(f, "Facepairs");
    }
}

void PeriodicList::copy_plist(const PeriodicList& src, bool skip_pairs, const LVector* J,
                              const LVector* E, const LVector* F) {
    TRACE_FN("Periodic::copy_plist");
    // This empties the list first, so src must be another list.
    clear();
    resize(0, src.capacity);
    // Numbers of 0 or less pass unchanged; a positive one past the end of the table becomes 0.
    // With a table of 3 entries, 2 gives entry 2 and 4 gives 0.
    auto renumber = [](const LVector* map, int v) {
        if (v <= 0 || !map || map->length() == 0) return v;
        return v <= map->length() ? (*map)[v] : 0;
    };
    auto copy_pairs = [&](PairList& to, const PairList& from, const LVector* map) {
        for (int i = 1; i <= from.count(); ++i)
            to.add(renumber(map, from[i].first), renumber(map, from[i].second));
    };
    for (int m = 1; m <= src.count; ++m) {
        const Periodic& s = src.at(m);
        Periodic& p = at(one_more());
        p.zperiodic = s.zperiodic;
        p.flags.copy(s.flags);
        p.sign.copy(s.sign);
        p.variable_map.copy(s.variable_map);
        p.expression = s.expression ? Tree::copy(s.expression) : nullptr;
        if (skip_pairs) continue;
        copy_pairs(p.joints, s.joints, J);
        copy_pairs(p.edges, s.edges, E);
        copy_pairs(p.faces, s.faces, F);
    }
}

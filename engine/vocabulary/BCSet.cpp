/*
 * Stores boundary-condition records and the per-variable sets that refer to them by number,
 * sharing equal ones. Records enter through BCList::add, which searches an index keyed by kind,
 * variable and order before appending; sets enter through BCSetTable::find_or_add, which searches
 * by a content hash. Merging two sets asks incoming_wins about one variable at a time, and that
 * function reads both records from the list. Numbers are 1-based positions in vectors that grow at
 * the end, so they stay valid until clear.
 */
#include "vocabulary/BCSet.h"

#include "containers/BStringVector.h"
#include "trees/Tree.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

#include <cstring>

namespace {

const char* const kind_words[] = {"nat", "nat",   "val", "jmp", "vel", "expl", "vpt",
                                  "lpt", "velpt", "equ", "nrm", "tan", "fix"};

// Kinds that compete with each other by order level in incoming_wins and can conflict.
bool value_like(int kind) {
    switch (kind) {
    case bc_val:
    case bc_vel:
    case bc_expl:
    case bc_vpt:
    case bc_velpt:
    case bc_fix:
        return true;
    default:
        return false;
    }
}

// Entry v of a set; entries past its length are 0.
int entry(const NVector& s, int v) {
    return v <= s.length() ? s[v] : 0;
}

void grow_to(NVector& s, int n) {
    while (s.length() < n)
        s.push(0);
}

bool all_zero(const NVector& s) {
    for (int v = 1; v <= s.length(); v++)
        if (s[v] != 0) return false;
    return true;
}

// The length goes into the hash because same_content compares it too: entries {3} and {3, 0} are
// different sets. Equal hashes are still checked entry by entry in find_or_add.
uint64_t content_hash(const NVector& s) {
    uint64_t h = 1469598103934665603ull ^ (uint64_t)s.length();
    for (int v = 1; v <= s.length(); v++) {
        h ^= s[v];
        h *= 1099511628211ull;
    }
    return h;
}

bool same_content(const NVector& a, const NVector& b) {
    if (a.length() != b.length()) return false;
    for (int v = 1; v <= a.length(); v++)
        if (a[v] != b[v]) return false;
    return true;
}

[[noreturn]] void number_error(const char* what, int n, int count) {
    char text[120];
    snprintf(text, sizeof text, "%s %d out of range 1 to %d", what, n, count);
    Exec_Error(text);
}

} // namespace

const char* bc_kind_word(int kind) {
    return kind >= 1 && kind <= bc_fix ? kind_words[kind] : "???";
}

BCRecord::~BCRecord() {
    Tree::free_tree(&value);
}

// A linear search. The log line lists the regions the record does have before the error is raised.
int BCRecord::region_index(int region) const {
    for (int i = 1; i <= regions.length(); i++)
        if (regions[i] == region) return i;
    FILE* log = thread_context()->log;
    if (log) {
        fprintf(log, "UNLISTED REGION %d OF %d:", region, regions.length());
        for (int i = 1; i <= regions.length(); i++)
            fprintf(log, " %d", regions[i]);
        fprintf(log, "\n");
    }
    Exec_Error("Look Up BC in Unlisted Region");
}

BCList::~BCList() {
    clear();
}

void BCList::clear() {
    records.clear();
    shared.clear();
}

BCRecord& BCList::record(int n) {
    if (n < 1 || n > count()) number_error("BC record", n, count());
    return *records[n - 1];
}

const BCRecord& BCList::record(int n) const {
    return const_cast<BCList*>(this)->record(n);
}

// Files record n under its present kind, variable and order, so these must be set first. Keeping
// the bucket ascending makes add return the lowest-numbered equal record.
void BCList::index_insert(int n) {
    const BCRecord& r = *records[n - 1];
    std::vector<int>& bucket = shared[Key{r.kind, r.variable, r.order}];
    auto at = bucket.begin();
    while (at != bucket.end() && *at < n)
        ++at;
    bucket.insert(at, n);
}

// Finds the bucket from the record's present fields, so it has to run before they change. A record
// that was not indexed is left alone.
void BCList::index_remove(int n) {
    const BCRecord& r = *records[n - 1];
    auto it = shared.find(Key{r.kind, r.variable, r.order});
    if (it == shared.end()) return;
    std::vector<int>& bucket = it->second;
    for (auto b = bucket.begin(); b != bucket.end(); ++b)
        if (*b == n) {
            bucket.erase(b);
            break;
        }
    if (bucket.empty()) shared.erase(it);
}

int BCList::add(Tree* tree, int kind, int variable, int order) {
    TRACE_FN("BCList::add");
    if (kind == bc_none) {
        Tree::free_tree(&tree);
        return 0;
    }
    auto it = shared.find(Key{kind, variable, order});
    // Trees are compared just within one key, so the same value given at another order level gets
    // a record of its own.
    if (it != shared.end())
        for (int n : it->second)
            if (Tree::equal(records[n - 1]->value, tree)) {
                Tree::free_tree(&tree);
                return n;
            }
    auto r = std::make_unique<BCRecord>();
    r->value = tree;
    r->kind = kind;
    r->variable = variable;
    r->order = order;
    records.push_back(std::move(r));
    index_insert(count());
    return count();
}

int BCList::add_point() {
    records.push_back(std::make_unique<BCRecord>());
    return count();
}

void BCList::replace(int n, Tree* tree, int kind, int variable, int order) {
    BCRecord& r = record(n);
    // The old key must leave the index before the fields below change; afterwards the bucket could
    // no longer be found.
    index_remove(n);
    Tree::free_tree(&r.value);
    r.value = tree;
    r.kind = kind;
    r.variable = variable;
    r.order = order;
    index_insert(n);
}

// Compares kinds first and order levels second. Kind 0 and the kinds equ, nrm and tan do not
// replace anything from the incoming side, not even an empty entry.
bool BCList::incoming_wins(int current, int incoming, bool& conflict) const {
    conflict = false;
    if (incoming == 0 || incoming == current) return false;
    const BCRecord& in = record(incoming);
    const BCRecord* cur = current ? &record(current) : nullptr;
    int c = cur ? cur->kind : bc_none;
    int oc = cur ? cur->order : 0;
    switch (in.kind) {
    case bc_nat:
        // A natural condition fills an empty entry or beats a natural one of a lower level; at
        // equal levels the current one stays without a conflict.
        return c == bc_none || (c == bc_nat && oc < in.order);
    case bc_jmp:
    case bc_lpt:
        return true;
    default:
        break;
    }
    if (!value_like(in.kind)) return false;
    // These current kinds give way to a value-like condition whatever the two order levels are.
    switch (c) {
    case bc_none:
    case bc_nat:
    case bc_lpt:
    case bc_equ:
    case bc_nrm:
    case bc_tan:
        return true;
    default:
        break;
    }
    // What remains here is a current jmp, which keeps its place silently.
    if (!value_like(c)) return false;
    if (oc < in.order) return true;
    // Reached when the current level is equal or higher. A current val at level 2 and an incoming
    // vel at level 1 with a different tree give false with conflict set; equal trees give false
    // without it.
    conflict = !Tree::equal(cur->value, in.value);
    return false;
}

int BCList::merge_sets(NVector& dest, const NVector& src) const {
    TRACE_FN("BCList::merge_sets");
    grow_to(dest, src.length());
    int last_conflict = 0;
    for (int v = 1; v <= src.length(); v++) {
        // Needs no initial value, because incoming_wins assigns it before its first return.
        bool conflict;
        if (incoming_wins(dest[v], src[v], conflict))
            dest[v] = src[v];
        else if (conflict)
            last_conflict = v;
    }
    return last_conflict;
}

const NVector& BCSetTable::set(int n) const {
    if (n < 1 || n > set_count()) number_error("BC set", n, set_count());
    return sets[n - 1];
}

int BCSetTable::find_or_add(const NVector& s) {
    // The empty set is not stored, which leaves number 0 free to mean it.
    if (all_zero(s)) return 0;
    uint64_t h = content_hash(s);
    // Stored sets are distinct, so the first equal one is the only one.
    auto range = by_content.equal_range(h);
    for (auto it = range.first; it != range.second; ++it)
        if (same_content(sets[it->second - 1], s)) return it->second;
    NVector copy;
    copy.copy(s);
    sets.push_back(std::move(copy));
    by_content.emplace(h, set_count());
    return set_count();
}

int BCSetTable::merge(int a, int b) {
    TRACE_FN("BCSetTable::merge");
    if (a == 0) return b;
    if (b == 0 || b == a) return a;
    const NVector& sb = set(b);
    // Works on a copy because stored sets are shared by number and indexed by their hash; changing
    // one in place would break both.
    NVector work;
    work.copy(set(a));
    grow_to(work, sb.length());
    for (int v = 1; v <= sb.length(); v++) {
        bool conflict;
        if (list.incoming_wins(work[v], sb[v], conflict)) work[v] = sb[v];
    }
    return find_or_add(work);
}

void BCSetTable::print(FILE* f, const BStringVector& variable_names) const {
    TRACE_FN("BCSetTable::print");
    fprintf(f, "\nBOUNDARY CONDITION TAGS with associated BC INDEX\n");
    if (sets.empty()) return;
    int nvars = variable_names.length;
    // The name column is as wide as the longest variable name, with a minimum of 3.
    int width = 3;
    for (int k = 1; k <= nvars; k++)
        if (variable_names[k].length > width) width = variable_names[k].length;
    for (int i = 1; i <= set_count(); i++) {
        const NVector& s = sets[i - 1];
        fprintf(f, "BC SET %3d: ", i);
        for (int k = 1; k <= nvars; k++) {
            fprintf(f, "BC(%*s)=", width, variable_names[k].c_str());
            // Entry 0, or an entry past the set's length, prints as nat(0).
            int n = entry(s, k);
            const char* word = "nat";
            if (n != 0) {
                const BCRecord& r = list.record(n);
                // Entry k must refer to a record made for variable k, so a mismatch stops the
                // listing.
                if (r.variable != k) {
                    FILE* log = thread_context()->log;
                    if (log)
                        fprintf(log, "BC SET %d variable %d: record %d is of variable %d\n", i, k,
                                n, r.variable);
                    Exec_Error("BC variable mismatch");
                }
                word = bc_kind_word(r.kind);
            }
            fprintf(f, " %s(%d)\n            ", word, n);
        }
        fprintf(f, "\n");
    }
}

// The three go together: sets hold record numbers and by_content holds set numbers, so leaving one
// filled would refer to entries that are gone.
void BCSetTable::clear() {
    list.clear();
    sets.clear();
    by_content.clear();
}

/*
 * Collects typed values with their target addresses and writes them all out later. The push
 * functions append an entry and copy the value's bytes into it; apply then goes through the
 * entries in order and copies as many bytes as the kind calls for. Targets are kept as bare
 * pointers, so they must still be valid when apply runs.
 */
#include "containers/LoadVector.h"

#include <cstring>

using namespace vector_detail;

LoadVector::~LoadVector() {
    destroy_guarded([this](bool guard) { free_entries(guard); });
}

void LoadVector::Resize(int n, int cap) {
    int c = n > cap ? n : cap;
    int old = capacity();
    check_size(n, c, old == 0 ? "LoadVector::Create" : "LoadVector::Resize");
    if (old == 0) {
        if (c > 0) {
            ThreadContext* ctx = lookup(-1, "LoadVector::Create");
            elem = (LoadEntry*)alloc_zeroed((size_t)(c + 1) * sizeof(LoadEntry));
            owner = context_thread(ctx);
            charge(ctx, (int64_t)(c + 1) * 24);
            capw = (c << 4) | (capw & 15);
        }
    } else if (c > old) {
        ThreadContext* ctx = lookup(owner, "LoadVector::Resize");
        // The old array stays in place until the new one is allocated; the copy takes old + 1
        // entries to include the spare one.
        LoadEntry* p = (LoadEntry*)alloc_zeroed((size_t)(c + 1) * sizeof(LoadEntry));
        std::memcpy((void*)p, (const void*)elem, (size_t)(old + 1) * sizeof(LoadEntry));
        for (int i = 0; i <= old; i++)
            elem[i].target = nullptr;
        free_storage(elem);
        elem = p;
        charge(ctx, (int64_t)(c - old) * 24);
        capw = (c << 4) | (capw & 15);
    }
    len = n;
}

int LoadVector::push(void* target, int kind) {
    if (capacity() < len + 1)
        Resize(len + 1, growth(capacity(), 8));
    else
        len++;
    LoadEntry& e = elem[len];
    e.target = target;
    e.kind = kind;
    // The slot may hold bytes of an earlier entry after a shrinking Resize, so the whole value is
    // cleared.
    std::memset(e.value, 0, sizeof e.value);
    return len;
}

int LoadVector::push_char(void* target, char c) {
    int n = push(target, 3);
    elem[n].value[0] = (unsigned char)c;
    return n;
}

int LoadVector::push_int(void* target, int32_t v) {
    int n = push(target, 2);
    std::memcpy(elem[n].value, &v, sizeof v);
    return n;
}

int LoadVector::push_double(void* target, double x) {
    int n = push(target, 4);
    // value starts 12 bytes into the entry, which does not suit a double's alignment, hence the
    // byte copy.
    std::memcpy(elem[n].value, &x, sizeof x);
    return n;
}

void LoadVector::apply() const {
    for (int i = 1; i <= len; i++) {
        const LoadEntry& e = elem[i];
        // Entries without a target are passed over, as are those of an unlisted kind below. When
        // two entries share a target, the later one wins.
        if (!e.target) continue;
        size_t width;
        switch (e.kind) {
        case 0:
        case 3:
            width = 1;
            break;
        case 1:
            width = 2;
            break;
        case 2:
            width = 4;
            break;
        case 4:
            width = 8;
            break;
        default:
            continue;
        }
        std::memcpy(e.target, e.value, width);
    }
}

void LoadVector::free_entries(bool guard) {
    int cap = capacity();
    if (cap > 0) {
        if (guard && *(const unsigned char*)&elem[0].target != 0) uncle("LoadVector zero store!");
        ThreadContext* ctx = lookup(owner, "LoadVector::release");
        free_storage(elem);
        charge(ctx, -(int64_t)(cap + 1) * 24);
    }
    elem = nullptr;
    len = 0;
    // The flag bits stay; a capacity of 0 makes the next Resize allocate afresh.
    capw &= 15;
}

void LoadVector::release() {
    free_entries(true);
}

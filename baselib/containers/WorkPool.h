// Pools of work vectors.  A pooled vector is free while its length is 0 and
// lent while it is positive; it keeps its storage when given back, so a pool
// stops allocating once it has seen its largest demand.  get_work and
// release_work lock the pool; reserve is for pools one thread uses alone.
#pragma once

#include "containers/DVectorV.h"
#include "runtime/NamedMutex.h"
#include "runtime/ThreadContext.h"

template <class V, class Slots> class WorkPool {
public:
    Slots slots; // slot i points to a vector the pool owns
    NamedMutex lock;

    explicit WorkPool(const char* label) : label_(label), hint_(thread_number()) {
        slots.create(0, 0);
    }
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;
    ~WorkPool() {
        try {
            slots.release(true);
        } catch (...) {
        }
    }

    int count() const { return slots.len; }
    int capacity() const { return slots.capacity(); }

    // A free vector of length n and capacity at least max(n, cap).
    V& get_work(int n, int cap) {
        MutexLocker hold(lock, label_, thread_number(hint_));
        V* v = nullptr;
        for (int i = 1; i <= slots.len && !v; i++) {
            if (!slots.elem[i]) slots.elem[i] = new V;
            if (slots.elem[i]->len == 0) v = slots.elem[i];
        }
        if (!v) {
            int count = slots.len + 1;
            int c = slots.capacity();
            if (count > c) {
                int grown = (count / 2 > 8 ? count / 2 : 8) + c * 5 / 4;
                slots.resize(count, grown);
                fill_slots(c + 1, grown);
            } else {
                slots.len = count;
            }
            if (!slots.elem[count]) slots.elem[count] = new V;
            v = slots.elem[count];
        }
        if (n != v->len || v->capacity() < cap) v->resize(n, cap);
        return *v;
    }

    // Gives v back: its length becomes 0, its storage and contents stay.
    void release_work(V& v) {
        MutexLocker hold(lock, label_, thread_number(hint_));
        for (int i = 1; i <= slots.len; i++)
            if (slots.elem[i] == &v) v.len = 0;
    }

    // Grows the slots by at least max(8, n), each new slot holding an empty vector.
    void reserve(int n) {
        int c = slots.capacity();
        int grown = c * 5 / 4 + (n > 8 ? n : 8);
        if (grown > c) {
            slots.resize(slots.len, grown);
            fill_slots(c + 1, grown);
        }
    }

private:
    void fill_slots(int from, int to) {
        for (int i = from; i <= to; i++)
            if (!slots.elem[i]) slots.elem[i] = new V;
    }
    const char* label_;
    int hint_; // the creating thread: the usual borrower
};

class DVectorPool : public WorkPool<DVector, DVectorV> {
public:
    DVectorPool() : WorkPool("DVectorPool::get_work") {}
};

class LVectorPool : public WorkPool<LVector, LVectorV> {
public:
    LVectorPool() : WorkPool("LVectorPool::get_work") {}
};

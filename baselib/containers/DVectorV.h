// Pointer arrays of separately allocated vectors: slot i points to a vector or
// is null.  The vectors are freed only by release(true).
#pragma once

#include "containers/DVector.h"
#include "containers/LVector.h"
#include "containers/VectorCore.h"

MORVANE_VECTOR_LABELS(DVectorV);
MORVANE_VECTOR_LABELS(LVectorV);

template <class V, typename Labels> class PointerArray : public VectorOf<V*, Labels> {
    using Base = VectorOf<V*, Labels>;

public:
    using Base::Base;
    using Base::elem;
    using Base::len;
    PointerArray() = default;

    // With the flag set, every vector in slots 1..capacity is released and freed first.
    void release(bool flag = false) {
        if (Base::is_view()) vector_detail::trap(Labels::ref_release);
        if (flag) {
            int c = Base::capacity();
            for (int i = 1; i <= c; i++)
                if (V* v = elem[i]) {
                    v->release();
                    delete v;
                    elem[i] = nullptr;
                }
        }
        Base::release();
    }

    // Null: 0.  Else the index of p, appending it when absent.
    int add_unique(V* p) {
        if (!p) return 0;
        for (int i = 1; i <= len; i++)
            if (elem[i] == p) return i;
        return Base::push(p);
    }
};

class DVectorV : public PointerArray<DVector, DVectorVLabels> {
public:
    using PointerArray::PointerArray;
    DVectorV() = default;
};

class LVectorV : public PointerArray<LVector, LVectorVLabels> {
public:
    using PointerArray::PointerArray;
    LVectorV() = default;
};

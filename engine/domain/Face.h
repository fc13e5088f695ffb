// Faces of a three-dimensional domain and their list.
#pragma once

#include <cstdint>

#include "containers/BString.h"
#include "containers/LVector.h"
#include "containers/NVector.h"

enum FaceShape : int32_t {
    face_surface = 1,
    face_side = 2,
    face_named = 3,
};

class Face {
public:
    int32_t number = 0;
    int32_t bcset = 0;
    int32_t base = 0;
    int32_t layer = 0; // surface of a surface face, layer of a side face
    int32_t surface_region = 0;
    int32_t merge_target = 0;
    int32_t master = 0;
    int32_t image_of = 0;
    int32_t image_map = 0;
    int32_t left = 0;
    int32_t right = 0;
    uint8_t live = 1;
    uint8_t curve = 0;
    uint8_t jump = 0;
    int32_t shape = 0;
    NVector spaces;
    BString name;
    LVector loops;
    LVector bloops;

    // Records region r on one side: -1 left, 1 right, 0 when both sides hold
    // other regions (nothing changes then).
    int attach_region(int r);
};

class FaceList {
public:
    FaceList() = default;
    ~FaceList() { clear(); }
    FaceList(const FaceList&) = delete;
    FaceList& operator=(const FaceList&) = delete;

    int count = 0;
    int capacity = 0;
    Face** faces = nullptr; // 1-based

    Face* operator[](int i) const { return i >= 1 && i <= count ? faces[i] : nullptr; }
    int add(int shape);
    void clear();

private:
    void grow();
};

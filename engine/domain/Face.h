// Faces of a three-dimensional domain and their list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "containers/BString.h"
#include "containers/LVector.h"
#include "containers/NVector.h"
#include "domain/OwnedList.h"

class CompMesh;
class CSETable;
class Domain;
class Classifier;
class Differentiator;
class Edge;
class Simplifier;
class Tree;

// The expression machinery the face functions need: gradients, simplification,
// classification, and the table that linked common subexpressions go into.
struct FaceExprTools {
    Differentiator& diff;
    Simplifier& simp;
    Classifier& classes;
    CSETable& cse;
};

enum FaceShape : int32_t {
    face_surface = 1,
    face_side = 2,
    face_named = 3,
};

class Face {
public:
    Face() = default;
    ~Face();
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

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
    Tree* function = nullptr; // owned: zero on the face
    Tree* normal = nullptr;   // owned: its simplified gradient
    NVector spaces;
    BString name;
    LVector loops;
    LVector bloops;
    // The two-dimensional mesh of a side face while a layer is meshed (the
    // meshing room makes it and supplies its deleter).
    std::unique_ptr<CompMesh, void (*)(CompMesh*)> mesh{nullptr, [](CompMesh*) {}};

    // Records region r on one side: -1 left, 1 right, 0 when both sides hold
    // other regions (nothing changes then).
    int attach_region(int r);
    // The implicit function of the edge a side face was swept from, zero on the
    // face, and its normal.
    void edge_function(const Edge& e, FaceExprTools& tools);
    // The face function with the radial coordinate in place of y (kind 1) or x
    // (kind 2), for axisymmetric problems.
    void axiface_function(int axis_kind, FaceExprTools& tools);
    // The face's report line.
    void print_face(FILE* f, const Domain& domain) const;
};

class FaceList : public OwnedList<Face> {
public:
    int add(int shape);
};

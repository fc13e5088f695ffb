// Joints (the vertices of the domain) and their list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "containers/DPoint.h"
#include "containers/LVector.h"
#include "containers/NVector.h"
#include "domain/OwnedList.h"
#include "text/TextFile.h"

class CoordinateMetric;
class Domain;
struct DomainTolerance;

// Joint flag bits.
enum JointFlag : uint32_t {
    joint_fillet = 1,
    joint_bevel = 2,
    joint_fixpoint = 4,
    joint_fixpoint3 = 8,
    joint_spline = 16,
    joint_jump = 0x40,
};

class Joint {
public:
    uint8_t live = 1;
    uint8_t coord_code = 0; // 0 Cartesian, else the axis letter of the system it was given in
    int32_t number = 0;
    int32_t bcset = 0;
    DPoint3 pos = {0, 0, 0};    // Cartesian position
    DPoint3 script = {0, 0, 0}; // position in the script's coordinates
    int32_t base = 0;
    int32_t merged_region = 0;
    uint32_t flags = 0;
    int32_t master[3] = {0, 0, 0}; // periodic maps in which the joint is a master
    int32_t image_of = 0;
    int32_t image_map = 0;
    LVector edges;
    LVector faces;
    LVector regions;
    NVector surfaces;
    NVector spaces;
    double size_limit = 0;
    TextLoc source;

    // Enters map m into the first empty master slot; "Too Many Periodic Images"
    // when all three hold other maps.
    void add_image(int m);
    // Master slot k (1..3), 0 for any other k.
    int image_map_slot(int k) const { return k >= 1 && k <= 3 ? master[k - 1] : 0; }
    int has_edge(int e) const { return edges.find(e) ? e : 0; }
    int has_face(int f) const { return faces.find(f) ? f : 0; }
    // Within the per-axis box tol around p (a difference equal to the tolerance is near).
    bool near_point(const DPoint3& p, const DPoint3& tol) const;
    // Recomputes the position from the script position when the joint was
    // given in cylindrical coordinates.
    void to_cartesian(const CoordinateMetric& metric);
    // The joint's report lines.
    void print_joint(FILE* f, const Domain& domain) const;
};

class JointList : public OwnedList<Joint> {
public:
    explicit JointList(Domain* owner) : domain(owner) {}

    Domain* domain;
    // The joint, or the internal error "INVALID JOINT ENTRY" for a number
    // outside the list.
    Joint& at(int i) const {
        if (__builtin_expect(i < 1 || i > count || !items[i], 0)) invalid_entry();
        return *items[i];
    }

    int add(const DPoint3& p, int coord_code);
    int find_or_add(const DPoint3& p, DomainTolerance& tol, int coord_code);
    // The first joint (lowest number) within the per-axis box tol around p; 0 when none.
    int find_near(const DPoint3& p, const DPoint3& tol) const;
    int copy_joint(const Joint& other);
    // Joints were moved: the next search indexes them again.
    void positions_changed() const {
        grid.clear();
        cell = 0;
    }

private:
    [[noreturn]] static void invalid_entry();
    // Joints by cell of a grid whose cells are at least as wide as the tolerance
    // asked for, so a search looks at the 27 cells about the point; rebuilt with
    // wider cells when a search asks for more.
    using CellKey = unsigned long long;
    CellKey cell_key(long long i, long long j, long long k) const;
    long long cell_of(double x) const;
    void index_joint(int n) const;
    void rebuild_grid(double width) const;
    mutable std::unordered_map<CellKey, std::vector<int>> grid;
    mutable double cell = 0; // 0: no grid yet
};

// Quadrature points of the current cell: volume points, the points of every
// side, the points of one leg (tetrahedron edge), with their scalar and
// oriented weights and test-function vectors; plain integrals of a scalar
// integrand over a point set; the tangent orientation along signed boundary
// edges; the cell's extent along a direction.  The evaluator owns one set per
// thread; points are created once per list and reused for every cell.
#pragma once

#include <functional>
#include <vector>

#include "containers/DPoint.h"
#include "containers/DVector.h"
#include "fe/CellContext.h"
#include "fe/CellPoint.h"
#include "fe/QuadratureRule.h"

// A boundary edge of the domain reached from a cell side (2-D) or leg (3-D).
struct BoundaryEdge {
    int number = 0;
    DPoint3 start = {0, 0, 0};
    DPoint3 end = {0, 0, 0};
};

// Finds the boundary edge of mesh side (leg == 0) or mesh leg number; false
// when the side or leg lies on no boundary edge.
using BoundaryEdgeLookup = std::function<bool(int mesh_side, int mesh_leg, BoundaryEdge& out)>;

class QuadraturePoints {
public:
    // Test-function vectors of a point, kept in CellPoint::engine.
    enum TestVector : int { plain = 0, perturbation = 1, upwinded = 2 };

    CellContext* context = nullptr; // not owned
    // Volume, side and leg rules; null or empty when not initialised.
    const QuadratureRule* volume_rule = nullptr;
    const QuadratureRule* side_rule = nullptr;
    const QuadratureRule* leg_rule = nullptr;

    CellPointList volume;   // 1..volume_count
    CellPointList sides[5]; // sides[1..d+1], 1..side_count each
    CellPointList legs[7];  // legs[1..6], 1..leg_count
    int volume_count = 0, side_count = 0, leg_count = 0;
    double cell_measure = 0;      // sum of the volume weights
    double tangent_factor = 1.0;  // orientation of tangents along the current side or leg
    CellPoint* current = nullptr; // the point integrands read
    int current_index = 0;

    QuadraturePoints() = default;
    QuadraturePoints(const QuadraturePoints&) = delete;
    QuadraturePoints& operator=(const QuadraturePoints&) = delete;

    void bind(CellContext* c) {
        context = c;
        current = c ? &c->point : nullptr;
    }

    // Weight routines: they place points in the loaded cell, never load it.
    void volume_weights();
    // Whether volume point k has, bit for bit, the global basis gradients of
    // point k - 1: in a straight cell every point carries the first point's
    // map, so equal local gradient tables (a linear basis) give equal
    // gradients, and equal first derivatives of any field of the cell.  Holds
    // until the volume points are placed again.
    bool gradients_as_previous(int k) const {
        return k >= 2 && k <= volume_count && gradient_checks[(size_t)k].same;
    }
    void surface_weights();
    void leg_weights(int leg);
    // Scalar and oriented weights of one side point from rule weight omega.
    static void surfw(CellPoint& p, double omega, int side, int dimension);

    // Test-function vector for derivative tag (1..3 by x, y, z) or, with tag 0,
    // integral kind (1 plain, 2 upwind perturbation, 3 upwinded); another kind
    // leaves out unchanged, another tag is "Illegal Coord".
    void galerkin_weights(DVector& out, int tag, int kind);
    // Basis values, or their first, second or third derivatives by the tags.
    void basis_values(DVector& out, int tag1, int tag2, int tag3) {
        basis_values_at(*current, out, tag1, tag2, tag3);
    }
    static void basis_values_at(CellPoint& p, DVector& out, int tag1, int tag2, int tag3);

    // Sums of f(point) over a point set, times the point weight when weighted.
    template <class F> double vol_integrate(F&& f, bool weighted);
    template <class F> double side_integrate(F&& f, int side, bool weighted);
    template <class F> double leg_integrate(F&& f, int leg, bool weighted);
    // Sum of w f and of w f^2 over the volume points.
    template <class F> void square_integrate(double& sum, double& square_sum, F&& f);

    // Signed boundary edges (+e or -e) for tangent orientation, and the lookup
    // of the boundary edge under a side or leg; side and leg integrals call
    // tangent_setup when both are set.
    const int* signed_edges = nullptr;
    int signed_edge_count = 0;
    BoundaryEdgeLookup edge_lookup;
    void tangent_setup(int side, int leg);

    // Links the points of side k with those of side k2 of another cell's set,
    // which runs along the shared side the other way (point j with point
    // n + 1 - j), both ways; unpair_side undoes it.
    void pair_side(int k, QuadraturePoints& image, int k2);
    void unpair_side(int k);

    // Extent of the loaded cell along unit direction u.
    double vsize(const DPoint3& u) const;

    // "Illegal side 5 (1 to 3)" and the like, as an internal error.
    [[noreturn]] static void bad_index(const char* what, int index, int last);

private:
    // By volume point: whether its local gradient table is that of the point
    // before, and the basis serials of the two it was found for (the tables
    // change only with the serials).
    struct GradientCheck {
        uint32_t serial = 0, previous = 0;
        bool same_table = false, same = false;
    };
    std::vector<GradientCheck> gradient_checks;
    void finish_point(CellPoint& p);
    template <class F> double sum_points(CellPointList& list, int n, F& f, bool weighted);
};

template <class F>
double QuadraturePoints::sum_points(CellPointList& list, int n, F& f, bool weighted) {
    double s = 0;
    for (int i = 1; i <= n; i++) {
        CellPoint& p = list[i];
        current = &p;
        current_index = i;
        const double v = f(p);
        s += weighted ? p.weight * v : v;
    }
    current = &context->point;
    current_index = 0;
    return s;
}

template <class F> double QuadraturePoints::vol_integrate(F&& f, bool weighted) {
    return sum_points(volume, volume_count, f, weighted);
}

template <class F> double QuadraturePoints::side_integrate(F&& f, int side, bool weighted) {
    if (side < 1 || side > 4 || side > context->dimension + 1)
        bad_index("side", side, context->dimension + 1);
    tangent_factor = 1.0;
    if (signed_edges && edge_lookup) tangent_setup(side, 0);
    const double s = sum_points(sides[side], side_count, f, weighted);
    tangent_factor = 1.0;
    return s;
}

template <class F> double QuadraturePoints::leg_integrate(F&& f, int leg, bool weighted) {
    if (leg < 1 || leg > 6) bad_index("leg", leg, 6);
    tangent_factor = 1.0;
    if (signed_edges && edge_lookup) tangent_setup(0, leg);
    const double s = sum_points(legs[leg], leg_count, f, weighted);
    tangent_factor = 1.0;
    return s;
}

template <class F> void QuadraturePoints::square_integrate(double& sum, double& square_sum, F&& f) {
    sum = 0;
    square_sum = 0;
    for (int i = 1; i <= volume_count; i++) {
        CellPoint& p = volume[i];
        current = &p;
        current_index = i;
        const double v = f(p);
        sum += p.weight * v;
        square_sum += p.weight * v * v;
    }
    current = &context->point;
    current_index = 0;
}

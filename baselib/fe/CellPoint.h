// A point inside one cell, seen through the cell context that has the cell
// loaded: local and global coordinates, the Jacobian of the cell's map with its
// determinant and inverse, the measure factor, and cached basis values and
// derivatives of the solution kind.  Points are per thread and never shared.
#pragma once

#include <cstdint>
#include <cstdio>

#include "linalg/DMatrix.h"
#include "containers/DPoint.h"
#include "containers/DPointVector.h"
#include "containers/DVector.h"
#include "fe/LocalCoords.h"

struct BasisKind;
struct CellContext;

class CellPoint {
public:
    LocalCoords local;
    CellContext* context = nullptr; // not owned
    uint8_t side = 0;               // 1..d+1 on a side of the cell
    uint8_t leg = 0;                // 1..6 on a leg of a tetrahedron
    uint8_t vertex = 0;             // the cell vertex the point sits on
    uint8_t normal_valid = 0;
    uint8_t tangent_valid = 0;
    uint8_t off_side_normal = 0; // normal_valid for a point on no side
    uint8_t values_valid = 0;    // b, bprime
    uint8_t gradients_valid = 0; // bx, by, bz
    DPoint3 position = {0, 0, 0};
    DPoint3 normal = {0, 0, 0};
    DPoint3 tangent = {0, 0, 0};
    double axial_radius = 0;
    double axial_angle = 0;
    double determinant = 0;
    double measure = 0;
    double weight = 0;
    double weighted[3] = {0, 0, 0};
    double jac[3][4] = {};                // rows x, y, z; column k = d/dxi_k, column d+1 = -(sum)
    double inv[4][3] = {};                // row k = gradient of lam_k
    double extent2[3] = {};               // squared size of the cell along x, y, z at the point
    DVector b, bx, by, bz;                // basis values and global gradients (solution kind)
    DMatrix bprime;                       // local gradients, d x n
    DVector xb;                           // geometry kind values
    DMatrix xbprime;                      // geometry kind local gradients
    DVector bpp, bpq, bpr, bqq, bqr, brr; // second local derivatives 11 12 13 22 23 33
    DVector third[10];                    // third local derivatives 111 .. 333
    DVector engine[3];                    // kept for the expression engine
    // Counts the evaluations of b that computed it anew (never 0 after the
    // first); engine_serial is the count the engine vectors were made at, 0
    // once they are written otherwise.
    uint32_t basis_serial = 0;
    uint32_t engine_serial = 0;
    CellPoint* neighbour = nullptr; // matching point across the side; not owned

    CellPoint();
    ~CellPoint() = default;
    CellPoint(const CellPoint&) = delete;
    CellPoint& operator=(const CellPoint&) = delete;

    int dimension() const;

    // Placement.
    void set_cell(CellContext* c);
    void set_local(const LocalCoords& l);
    // set_local in a straight cell (not curved) where `placed` already stands:
    // the map is affine, so its Jacobian, inverse and measure are placed's.
    void set_local_affine(const LocalCoords& l, const CellPoint& placed);
    void set_both(const LocalCoords& l, const DPoint3& p);
    void set_center();
    void set_global(const DPoint3& p);
    void copy_local(const LocalCoords& l);
    bool contains(const DPoint3& p, double tolerance);
    // Geometry at the current local coordinates with the given geometry kind.
    void jacobian(const BasisKind& kind);
    double min_local(int d) const;
    int nearest_side(int d) const;

    // Normals and tangents.
    int side_normal();
    int edge_tangent();
    double set_normal(const DPoint3& v);
    double set_normal_xyz(double x, double y, double z);
    double set_tangent(const DPoint3& v);

    // Straight-cell coordinates of x written into the point; each returns the
    // smallest coordinate.
    double barycentric1(const DPoint3& p1, const DPoint3& p2, const DPoint3& x);
    double barycentric2(const DPoint3& p1, const DPoint3& p2, const DPoint3& p3, const DPoint3& x);
    double barycentric3(const DPoint3& p1, const DPoint3& p2, const DPoint3& p3, const DPoint3& p4,
                        const DPoint3& x);
    // Newton inversion of a curved triangle / tetrahedron with step limit h and
    // n iterations; false when it does not converge.
    bool solve_curved2(double h, int n);
    bool solve_curved3(double h, int n);

    // Basis values and fields at the point.
    void evaluate_basis();
    void evaluate_derivatives();
    void map_gradient(DVector& out, int n, const DMatrix& local_gradients, int direction);
    void basis_second_derivative(DVector& out, int code);
    void basis_third_derivative(DVector& out);
    double interpolate(const DVector& c);
    double power_component(const DVector& c, int level);
    double interpolate_derivative(int a, int b, int e, const DVector& c);
    double first_derivative(const DVector& c, int code);
    double second_derivative(const DVector& c, int code);
    double third_derivative(const DVector& c, int code);
    void field_gradient(DPoint3& out, const DVector& c);
    void vertex_vector(DPoint2& out, const DPoint2Vector& vectors);

private:
    // What the basis tables b, bprime (and xb, xbprime) were last evaluated for:
    // a point placed again at the same local coordinates, in a cell of the same
    // kind and edge orientation (a quadrature point of the next cell), reuses them.
    struct BasisMemo {
        int32_t id = -1;
        double lam[4] = {0, 0, 0, 0};
        double orient[6] = {0, 0, 0, 0, 0, 0};
        bool oriented = false;
        bool reads_orient = false; // the kind id's functions read the orientation factors
        bool matches(const LocalCoords& l, int kind) const;
        void keep(const LocalCoords& l, int kind);
    };
    BasisMemo solution_memo, geometry_memo;

    const BasisKind& placement_kind() const;
    // xb and xbprime of the kind at the local coordinates; returns their count.
    int geometry_tables(const BasisKind& kind);
    void set_axial();
    void clear_flags();
    int check_coefficients(const DVector& c, const char* label);
    // Local second / third derivative tables of the solution kind.
    void local_second();
    void local_third();
    // Direction of a derivative code digit pair; false for a code outside the dimension.
    bool second_directions(int code, int& a, int& b) const;
    bool third_directions(int code, int& a, int& b, int& c) const;
    double global_second(int i, int a, int b) const;
    double global_third(int i, int a, int b, int c) const;
};

// 1-based array of owned points.
class CellPointList {
public:
    CellPoint** items = nullptr; // slot 0 unused
    int32_t count = 0;
    int32_t capacity = 0;

    CellPointList() = default;
    ~CellPointList() { release(); }
    CellPointList(const CellPointList&) = delete;
    CellPointList& operator=(const CellPointList&) = delete;

    CellPoint& operator[](int i) { return *items[i]; }
    // Count a; the capacity grows to max(a, reserve) with new points; never shrinks.
    void resize(int a, int reserve) {
        if (a > capacity || reserve > capacity) grow(a > reserve ? a : reserve);
        count = a < 0 ? 0 : a;
    }
    void release();

private:
    void grow(int cap);
};

// Straight-cell coordinates into a plain array; each returns the smallest.
double triangle_barycentric(double out[3], const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                            const DPoint3& x);
double tetrahedron_barycentric(double out[4], const DPoint3& p1, const DPoint3& p2,
                               const DPoint3& p3, const DPoint3& p4, const DPoint3& x);

// Linear interpolation of vertex values.
inline double dot3(const LocalCoords& l, double a, double b, double c) {
    return a * l.lam[0] + b * l.lam[1] + c * l.lam[2];
}
inline double dot4(const LocalCoords& l, double a, double b, double c, double e) {
    return a * l.lam[0] + b * l.lam[1] + c * l.lam[2] + e * l.lam[3];
}
// out = (1 - t) A + t B for the four coordinates.
void interpolate_local(LocalCoords& out, const LocalCoords& a, const LocalCoords& b, double t);
// (radius, angle) about the x axis ('x') or the y axis ('y'); (0, 0) otherwise.
DPoint2 polar_about_axis(const DPoint3& p, char axis);
// Unit vector of v into out; a zero v is copied unchanged.  Returns |v|.
double unit_vector3(DPoint3& out, const DPoint3& v);

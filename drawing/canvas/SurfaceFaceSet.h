// A three-dimensional surface of triangles, straight or curved (with a point
// on each edge), one colour per face, drawn into a drawing as filled and
// outlined polygons seen from a viewpoint, the nearest faces last.
//
// Numbering is 1-based; a face's corners are A, B, C (1, 2, 3) and mid-edge
// point k lies on the edge facing corner k (1 on B-C, 2 on C-A, 3 on A-B).
#pragma once

#include <cstdint>

#include "containers/BString.h"
#include "containers/BVector.h"
#include "containers/Bounds.h"
#include "containers/DPointVector.h"
#include "containers/DVector.h"
#include "containers/IVector.h"
#include "containers/LVector.h"
#include "linalg/DMatrix.h"
#include "math/Transform3.h"

class Drawing;
struct ViewPoint;

// dest := the unit vector of v; a zero vector is copied unchanged.  Returns
// the length of v.
double make_unit_vector3(DPoint3& dest, const DPoint3& v);

class SurfaceFaceSet {
public:
    DPoint3Vector vertices;
    DPoint3Vector normals[3]; // 1: flat, or at A of a curved face; 2, 3: at B and C
    DPoint3Vector edge_points;
    BVector curved_edges; // per mid-edge point: lies off its chord
    LVector corners[3];   // vertex numbers of A, B, C
    LVector mids[3];      // mid-edge point numbers 1, 2, 3 (curved faces)
    BVector kinds;        // 0 straight, 1 curved
    IVector colours;      // palette index per face
    BVector outlines;     // per face the edges drawn in black (1 A-B, 2 C-A, 4 B-C; 7 all)
    // Filled and read by the code that builds the surface; cleared with the faces.
    LVector owner_data[2];
    DVector dots[3];         // view dot product per corner
    DVector depths;          // per vertex
    DPoint2Vector projected; // vertices in the drawing's window units
    DPoint2Vector projected_mids;
    LVector split_index; // per face, 0 none
    BVector turned;
    DVector mean_depth;
    DPoint2Vector box_low, box_high; // projected box per face
    LVector order;                   // draw order: face numbers, nearest first
    // Silhouette splits: owner face, corner and mid-point numbers into the
    // split points (the fourth 0 for a triangle).
    LVector split_owner;
    LVector split_corners[4];
    LVector split_mids[4];
    DPoint2Vector split_points, split_mid_points;
    DMatrix work;
    DPoint3 eye = {0, 0, 0};
    Bounds box;
    BString titles[3];
    const Transform3* view = nullptr; // the drawing's, while drawing

    SurfaceFaceSet();

    void reserve(int vertex_count, int face_count, int mid_count);
    int add_vertex(const DPoint3& p);
    int add_edge_point(const DPoint3& p);
    int add_face(int a, int b, int c, int colour);
    int add_face6(int a, int b, int c, int m1, int m2, int m3, int colour);
    void set_axis_names(const char* x, const char* y, const char* z);
    void set_box(const DPoint3& low, const DPoint3& high);
    void reset_box() { box.clear(); }
    void clear();
    // Normals and curved-edge flags, once the faces are in.
    void finish();
    int face_count() const { return kinds.length(); }

    // The axes frame and the faces, into the drawing's current list; the
    // caller has set the drawing's three-dimensional window from the box.  With
    // cull set, turned faces are left out.
    void draw(Drawing& d, ViewPoint& vp, bool cull);

    void prepare_view();
    int split_silhouette(int face, int positive);
    void draw_faces(Drawing& d, bool cull);
    // True when face c may be drawn after face o.
    bool in_front(int c, int o);
    // Barycentric coordinates of a projected point in the face; returns the
    // smallest (large and negative for a degenerate face).
    double locate(int face, const DPoint2& p, double lambda[3]);
    DPoint3 point_at(int face, const double lambda[3]) const;

private:
    DPoint2Vector ring; // polygon scratch
    DVector candidate_depths;
    LVector candidate_faces, sorted;
    int push_face(int a, int b, int c, int m1, int m2, int m3, int colour, int kind);
    void rotate_face(int face);
    int corner(int face, int k) const { return corners[k].data()[face]; }
    double depth_of(const DPoint3& p) const;
    void add_split_point(int k, const DPoint2& p);
    void add_split_mid(int k, const DPoint2& p);
    // The outline of a curved face (or of its split part) into ring.
    void face_polygon(int face);
};

// The base of the advancing-front generators: the working mesh, the problem,
// domain and target mesh it works for, the current region's size features and
// surface expressions, the mapping of points into the plane being meshed, the
// pictures in plane coordinates and the meshing progress.
#pragma once

#include <cstdint>
#include <memory>

#include "containers/DPoint.h"
#include "containers/NVector.h"
#include "front/FrontMesh.h"

class CompMesh;
class Domain;
class Drawing;
class PDEData;
class Tree;

// The program-wide front settings (SELECT FRONTCOMPRESS and EXCLUDERANGE),
// copied in by the grid step.
struct FrontSettings {
    int compress = 1;
    double exclude_range = 0.5;
};
extern FrontSettings front_settings;

class NodeFront {
public:
    int32_t region_number = 0;
    int16_t thread_index = 0;
    PDEData* problem = nullptr;
    Domain* domain = nullptr;
    CompMesh& mesh;
    std::unique_ptr<FrontMesh> front;
    double default_cell_size = 0;
    double aspect_value = 0;
    DPoint3 plane_normal = {0, 0, 0}, plane_u = {0, 0, 0}, plane_v = {0, 0, 0};
    NVector size_features;
    const Tree* surface_function = nullptr;
    const Tree* surface_gradient = nullptr;
    const Tree* surface_curvature = nullptr;
    // Progress: the area to mesh and the last percentage shown.
    double area_total = 0;
    int last_percent = 0;

    NodeFront(PDEData* problem, CompMesh& mesh, Domain* domain, bool node_boxes,
              double default_cell, double aspect);
    virtual ~NodeFront();
    NodeFront(const NodeFront&) = delete;
    NodeFront& operator=(const NodeFront&) = delete;

    // n and v normalised (a zero vector stays zero); u = v x n.
    void set_mapping(const DPoint3& n, const DPoint3& v);
    DPoint2 mapped_point(const DPoint3& p) const { return {dot(p, plane_u), dot(p, plane_v)}; }
    void mapped_line(Drawing& d, const DPoint3& a, const DPoint3& b) const;
    void mapped_cell(Drawing& d, const DPoint3& a, const DPoint3& b, const DPoint3& c, int fill,
                     int edge) const;
    // The drawing's window to the plane box of the region's border nodes (0 or
    // less: every region); untouched when there are none.
    void plot_frame(Drawing& d, int region) const;
    // The interrupt poll and the progress gauge at each new percent.
    void show_progress();

    static double dot(const DPoint3& a, const DPoint3& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    }
};

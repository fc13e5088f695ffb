// The TecPlot ASCII finite-element file (FEPOINT) of a linear plot mesh, one
// zone per material, and its AcuMesh variant: a node shared by materials is
// written once in each of their zones, so values may jump across them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "containers/DPoint.h"

class PlotMesh;

struct TecField {
    std::string name;
};

struct TecOptions {
    std::string title;
    std::string coords[3] = {"x", "y", "z"};
    int materials = 0;   // at least this many materials (more when cells say so)
    bool append = false; // further zones at the end, no header
    bool time_dependent = false;
    double time = 0;       // of a time-dependent problem: in each zone header
    bool surftags = false; // AcuMesh, 3-D: each cell's boundary-face tags
    // Axisymmetric problems: the radius (1 x, 2 y) is raised to at least the
    // tolerance where the fields are evaluated (the file keeps the node's own).
    int radius_axis = 0;
    double tolerance = 0;
    // Zone titles: the name of a region ("name/layer" where the caller has
    // one), empty when unnamed; null: every zone is "MATERIAL m".
    std::function<std::string(int region)> region_name;
    std::function<void()> poll; // called after each zone
};

// Value of field f at node n evaluated in cell c (of the zone's material), at
// the point at (the node's position, radius raised when asked).
using TecValue = std::function<double(int f, int n, int c, const DPoint3& at)>;

// Writes the file under a temporary name and renames it into place; false when
// it cannot be created or written (the old file stays), with the file and the
// reason in error when given. A live cell without a material stops with "Zero
// material index".
bool write_tecplot(const std::string& path, const PlotMesh& mesh, const TecOptions& options,
                   const std::vector<TecField>& fields, const TecValue& value,
                   std::string* error = nullptr);

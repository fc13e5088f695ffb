// The legacy ASCII unstructured-grid file of a linear plot mesh: every node
// written once per material that touches it, so values may jump across
// material interfaces; coordinates and values as 32-bit floats.
#pragma once

#include <functional>
#include <string>
#include <vector>

class PlotMesh;

struct VtkField {
    std::string name;
    bool vector = false; // three components, written as VECTORS
};

struct VtkOptions {
    std::string version, script, title;
    double cutoff = 0;     // small-value cutoff (SPCUTOFF)
    double size_scale = 1; // the domain's size: coordinates below cutoff x size are 0
    int materials = 0;     // at least this many materials (more when cells say so)
    bool append = false;   // a further dataset at the end, no header
};

// Value of field f at node n evaluated in cell c (of the node's material):
// one component, or three for a vector field.
using VtkValue = std::function<void(int f, int n, int c, double out[3])>;

// Writes the file under a temporary name and renames it into place; false when
// it cannot be created or written (the old file stays), with the file and the
// reason in error when given.
bool write_vtk(const std::string& path, const PlotMesh& mesh, const VtkOptions& options,
               const std::vector<VtkField>& fields, const VtkValue& value,
               std::string* error = nullptr);

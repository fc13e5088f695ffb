// Which mesh coefficients of which variables are unknowns of an equation set,
// and their numbering into the rows of the global system; and the sparsity
// pattern of a cell-coupling matrix over the coefficients of a region.
#pragma once

class LVector;
class PDEData;
class SparseMatrix;

namespace Loading {

// The coefficient-activity maps of the field variables (active, inactive,
// explicit), built once per mesh; nothing when every coefficient is active.
void map_active_coefficients(PDEData& pd);
// Numbers the unknowns of the problem's current equation set (its
// current_variables) into the rows I, B, G and K of the global system and lets
// it build its block structure.
void map_master(PDEData& pd);
// The coefficients of region r (> 0; a material given negated; 0 the whole
// domain) in order of first appearance, each one's position in map (0 outside),
// and the coupling pattern of the region's cells over them.
void build_coefficient_pattern(PDEData& pd, SparseMatrix& pattern, LVector& list, LVector& map,
                               int region);

} // namespace Loading

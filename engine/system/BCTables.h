// The boundary-condition tables of a problem: which sides, legs and joint
// nodes carry which conditions, the coefficients fixed by value conditions,
// the contact ties, the periodic coefficient pairs and the rigid coefficients
// of mesh-moving variables.  Built from the domain's condition sets and the
// computational mesh into the problem object; valid while its tabulated flag
// is set.
//
// A condition code is the record index (low 12 bits) with the variable number
// shifted left by 16.
#pragma once

#include <cstdint>

#include "containers/LVector.h"

class CompMesh;
class PDEData;

// The condition kinds that fix values on sides and legs (2, 4, 10, 11).
constexpr int value_kind_mask = 3092;
inline bool is_value_kind(int kind) {
    return kind >= 0 && kind < 32 && ((value_kind_mask >> kind) & 1);
}
inline int bc_code(int record, int variable) {
    return (record & 0xFFF) | variable << 16;
}
inline int bc_code_record(int code) {
    return code & 0xFFF;
}
inline int bc_code_variable(int code) {
    return code >> 16;
}

// What the tabulation reads of the domain's periodic maps: per map and field
// variable the variable whose values the image takes and its factor (1
// periodic, -1 antiperiodic).  periodic_map_source reads the maps of the
// problem's domain (none for a domain without maps); a test may stand in.
class PeriodicMapSource {
public:
    virtual ~PeriodicMapSource() = default;
    virtual int map_count() const = 0;
    virtual int partner(int map, int variable) const = 0;
    virtual double factor(int map, int variable) const = 0;
    // The map's matching tolerance (one-dimensional pairing sets it).
    virtual void set_tolerance(int, double) {}
};
extern const PeriodicMapSource* (*periodic_map_source)(PDEData& pd);

namespace BCTables {

// Builds every table when the problem's tabulated flag is clear, then sets it;
// with fill, the per-variable condition numbers "cofvbc" too.
void tabulate_bcs(PDEData& pd, bool fill);
// Pairs the periodic coefficients and makes the current solution periodic.
void tabulate_periodic_bcs(PDEData& pd);
// The coefficients held at 0 for mesh-moving variables.
void tabulate_rigid_coefs(PDEData& pd);
// Clears the tabulated flag (the tables are rebuilt on the next call).
void invalidate(PDEData& pd);

} // namespace BCTables

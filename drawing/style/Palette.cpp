/*
 * Holds the one program-wide palette and turns a 1-based ramp position into a palette index,
 * through a single checked lookup shared by both ramps.
 */
#include "style/Palette.h"

#include "runtime/RTException.h"

Palette palette;

namespace {

int entry(const Palette& p, const std::vector<int>& ramp, int d) {
    if (!p.built()) raise_uncle("The colour palette is not built (ColorNameTable::build_palette)");
    return d >= 1 && d < (int)ramp.size() ? ramp[d] : 0;
}

} // namespace

int Palette::ramp_entry(int d) const {
    return entry(*this, ramp, d);
}

int Palette::grey_entry(int d) const {
    return entry(*this, grey_ramp, d);
}

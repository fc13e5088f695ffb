// The parse step of a run on a fuzz input: a stop must be one the reader gives a
// user (fuzz::script_stop); any other stop aborts the target.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "script/ParseStep.h"

namespace fuzz {

// True when the script was read to its end.
inline bool parse_checked(PDEData& pd) {
    try {
        ScriptParse::parse_script(pd);
    } catch (const RTException& e) {
        if (!script_stop(e)) {
            std::fprintf(stderr, "unpositioned or internal stop (category %d): %s\n", e.category,
                         e.message ? e.message : "(no message)");
            std::abort();
        }
        return false;
    }
    return true;
}

} // namespace fuzz

// The domain statements' shared steps: arc forms of a boundary path, straight
// segments and path starts, used by the statement families that read them.
#pragma once

#include "script/ScriptActions.h"

class Domain;
class Tree;

namespace ScriptActions {

// The joint at the far end of signed edge e.
int far_joint(const Domain& dom, int e);

// Arc segments, ANTIPERIODIC as a sign, ALIGN_MESH and ADAPT CURVE.
bool arc_forms(ActionArgs& a);
// A straight (or SPLINE) segment from the last joint to the joint of `to`.
void line_to(PDEParserData& d, PDEValue& seg, PDEValue& to);
// A curve segment along the function (with the reader's option bits) from the last
// joint to the joint of `to`, in pieces of at most a quarter turn; seg keeps the bits
// and, in its number, the edge that holds the function, for a further TO.
void curve_to(PDEParserData& d, PDEValue& seg, const Tree* function, int bits, PDEValue& to);
// START of a path at the constant point, named when name is given.
void path_start(PDEParserData& d, PDEValue& head, PDEValue& point, const BString* name);

} // namespace ScriptActions

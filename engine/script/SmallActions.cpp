#include "script/DomainForms.h"
#include "script/ScriptActions.h"

bool ScriptActions::small_forms(ActionArgs& a) {
    switch (a.action) {
    case 45:  // = x
    case 402: // unary plus
    case 410: // ( x )
    case 411: // ( IF ... )
    case 420: // , x
        pass_up(a.at(1), a.at(2));
        return true;
    // arc segments and small domain forms
    case 92:  // ALIGN_MESH
    case 142: // "name" : a boundary-condition group
    case 246: // ARC (CENTER ...) ANGLE a
    case 247: // ARC (CENTER ...) TO p
    case 248: // ARC (RADIUS ...) TO p
    case 249: // ARC TO p1 TO p2
    case 250: // a further TO p
    case 254: // ADAPT CURVE (f)
    case 267: // ANTIPERIODIC
    case 272: // ARC (RADIUS ...)
    case 273: // ARC (CENTER ...)
    case 274: // ARC (CENTER ... ROTATE ...)
    case 275: // ARC (CENTER ..., ROTATE ...)
    case 276: // CENTER x, y
    case 277: // CENTER = x, y
    case 278: // CENTER point
    case 279: // CENTER = point
        return arc_forms(a);
    default:
        return false;
    }
}

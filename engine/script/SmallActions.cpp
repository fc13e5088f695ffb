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
    default:
        return false;
    }
}

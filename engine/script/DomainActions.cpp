#include "script/ScriptActions.h"

bool ScriptActions::domain_statements(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case 5: // END
        d.end_position = a.at(1).position;
        a.at(1).integer = 0;
        return true;
    default:
        return false;
    }
}

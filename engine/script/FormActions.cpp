#include "script/ScriptActions.h"

bool ScriptActions::expression_forms(ActionArgs& a) {
    switch (a.action) {
    default:
        return false;
    }
}

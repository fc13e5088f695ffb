#include "script/ScriptActions.h"

bool ScriptActions::staged_materials(ActionArgs& a) {
    switch (a.action) {
    default:
        return false;
    }
}

#include "script/ScriptActions.h"

bool ScriptActions::boundaries(ActionArgs& a) {
    switch (a.action) {
    default:
        return false;
    }
}

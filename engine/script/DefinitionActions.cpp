#include "script/ScriptActions.h"

bool ScriptActions::definitions(ActionArgs& a) {
    switch (a.action) {
    default:
        return false;
    }
}

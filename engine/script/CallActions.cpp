#include "script/ScriptActions.h"

bool ScriptActions::builtin_calls(ActionArgs& a) {
    switch (a.action) {
    default:
        return false;
    }
}

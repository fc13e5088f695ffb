#include "script/ScriptActions.h"

bool ScriptActions::equations(ActionArgs& a) {
    switch (a.action) {
    default:
        return false;
    }
}

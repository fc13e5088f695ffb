#include "script/ScriptActions.h"

bool ScriptActions::declarations(ActionArgs& a) {
    switch (a.action) {
    default:
        return false;
    }
}

#include "problem/EngineHooks.h"

// Empty until the job room fills the slots at load (job/PDEThread.cpp).
EngineHooks engine_hooks;

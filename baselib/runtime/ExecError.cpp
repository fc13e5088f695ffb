#include "runtime/ExecError.h"

// Exec_Error itself forwards to the installed user-interface services
// (runtime/UIServices.cpp); the log form there is the base behaviour.
const char* const internal_error_notice = "Internal processing error.";

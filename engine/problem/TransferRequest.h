// A transfer file named by the script (TRANSFER, TRANSFERMESH, TRANSFERMESHTIME,
// RESTART): filed while the script is read; its reader in the problem's transfer
// list has the same number.
#pragma once

#include <string>

#include "text/TextFile.h"

struct TransferRequest {
    enum Kind : int { values = 1, mesh = 2, mesh_time = 3, restart = 4 };
    int kind = values;
    std::string path; // the file found for the name
    TextLoc position; // of the statement
    int items = 0;    // names given for its data items
};

// The run's side of transfer files: reading the files a script names into the
// problem's transfer readers, the value of an `xferval` leaf (an item of a
// file the run read) at the evaluator's point, and whether an item is a
// field.  The job fills the engine hooks with them.
#pragma once

#include <string>

class Evaluator;
class PDEData;
class Tree;

namespace TransferLookup {
bool read_transfer(PDEData& pd, int number, std::string& error);
double eval_transfer(Evaluator& ev, const Tree* node, bool pull);
int transfer_field(const PDEData& pd, int transfer, int item);
} // namespace TransferLookup

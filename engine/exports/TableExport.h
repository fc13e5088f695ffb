// The TABLE export: the plotted expressions on a regular grid of one, two or
// three coordinates, in the table form a script reads back.
#pragma once

class Evaluator;
class Plot;

namespace TableExport {

void table_export(Plot& plot, Evaluator& e);

} // namespace TableExport

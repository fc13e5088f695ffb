// The picture of a SUMMARY page (kinds 11 and 12): the title and the REPORT
// items in one or two columns of text rows, framed and shown like every plot.
#pragma once

class Evaluator;
class Plot;

namespace SummaryPicture {

// The kinds' picture step: the page (and its print file with the export flag),
// the strips without the REPORT line, show, and the picture exports when recorded.
void do_plot(Plot& plot, bool record, Evaluator* e1, Evaluator* e2);

void install();

} // namespace SummaryPicture

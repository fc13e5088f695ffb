// The text page of a SUMMARY: its layout in rows and columns, its lines with
// their REPORT values, and the same lines in the plot's print file.
#pragma once

#include <string>
#include <vector>

class Evaluator;
class PDEData;
class Plot;
struct ReportItem;

namespace SummaryExport {

// Where the lines go on a page of `rows` rows, one row a unit: the title at
// (1, rows - 2), item i at (x, row).
struct Line {
    std::string text;
    double x = 1;
    int row = 0;
};
struct Page {
    int rows = 0;      // the page's row count (never below the style's)
    int first_row = 0; // of the items
    int columns = 1;
    std::string title;
    std::vector<Line> items;
};

// The layout of n items whose longest label has `longest` characters on a style
// of `style_rows` rows, with or without a title: rows, first row, and for each
// item its column x and row.
Page layout(int n, int style_rows, bool title, int longest);
// The page of the plot: its title and items with their values at plot time.
Page page(Plot& plot, Evaluator& e);
// The summary step of a plot: the page, and with the export flag its lines in the
// print file.  The page is returned for the picture.
Page summary_plot(Plot& plot, Evaluator& e);

// The text of an eigenvalue problem's SUMMARY (the eigenvalue page's lines): the
// items that do not depend on the mode once ("name=v1,v2"), then one row per mode
// ("Mode   i: " and the per-mode items, each followed by two blanks), written to
// the plot's print file with its export flag.  The rows are returned.
std::vector<std::string> eigen_summary(Plot& plot, Evaluator& e);
// An item that reads the solution, the eigenvalue or the mode number.
bool per_mode(const PDEData& pd, const ReportItem& item);

} // namespace SummaryExport

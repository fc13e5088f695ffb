/*
 * Prints an editor's text by letting its control lay out the pages, in two passes that share the
 * rectangles and the list of page ends. GetPageInfo measures with drawing off; OnPrintPage draws
 * the stretch between two recorded ends. GetPageInfo must therefore run first, and both passes
 * need the same scale or the text would break elsewhere.
 */
#include "editor/EditPrint.h"

#include <wx/cmndata.h>

#include "editor/EditPage.h"

EditPrint::EditPrint(EditPage* editor_, const wxPageSetupDialogData* setup_, const wxString& title)
    : wxPrintout(title), editor(editor_), setup(setup_) {}

bool EditPrint::OnBeginDocument(int start, int end) {
    return wxPrintout::OnBeginDocument(start, end);
}

// Lets the layout work in screen pixels on any device. At 96 screen and 600 printer dots per inch
// the factor is 6.25; a preview whose DC is smaller than the page shrinks it by w / pw.
void EditPrint::scale(wxDC& dc) {
    int sx = 0, sy = 0, px = 0, py = 0, w = 0, h = 0, pw = 0, ph = 0;
    GetPPIScreen(&sx, &sy);
    if (sx == 0) sx = sy = 96;
    GetPPIPrinter(&px, &py);
    if (px == 0) {
        px = sx;
        py = sy;
    }
    dc.GetSize(&w, &h);
    GetPageSizePixels(&pw, &ph);
    if (pw <= 0 || ph <= 0) return;
    dc.SetUserScale(float(px * w) / float(sx * pw), float(py * h) / float(sy * ph));
}

void EditPrint::GetPageInfo(int* min_page, int* max_page, int* first, int* last) {
    *min_page = *max_page = *first = *last = 0;
    ends.clear();
    wxDC* dc = GetDC();
    if (!dc) return;
    scale(*dc);
    int sx = 0, sy = 0;
    GetPPIScreen(&sx, &sy);
    const wxSize paper = setup ? setup->GetPaperSize() : wxSize(210, 297);
    // Millimetres to screen pixels: 210 mm at 96 dots per inch gives 793. Without setup data the
    // paper is 210 by 297 mm with margins of 15 mm.
    page_rect = wxRect(0, 0, int(paper.x * sx / 25.4), int(paper.y * sy / 25.4));
    const wxPoint tl = setup ? setup->GetMarginTopLeft() : wxPoint(15, 15);
    const wxPoint br = setup ? setup->GetMarginBottomRight() : wxPoint(15, 15);
    const int left = int(tl.x * sx / 25.4), top = int(tl.y * sy / 25.4);
    const int right = int(br.x * sx / 25.4), bottom = int(br.y * sy / 25.4);
    print_rect = wxRect(left, top, page_rect.width - right - left, page_rect.height - bottom - top);
    const int length = editor->GetLength();
    int printed = 0;
    while (printed < length) {
        const int next = editor->FormatRange(false, printed, length, dc, dc, print_rect, page_rect);
        // A page that takes nothing (a print area too small for one line) ends
        // the pages rather than repeating for ever.
        if (next <= printed) break;
        printed = next;
        ends.push_back(printed);
    }
    *max_page = int(ends.size());
    *min_page = *max_page > 0 ? 1 : 0;
    *first = *min_page;
    *last = *max_page;
}

bool EditPrint::HasPage(int page) {
    return page >= 1 && page <= int(ends.size());
}

bool EditPrint::OnPrintPage(int page) {
    wxDC* dc = GetDC();
    if (!dc || page < 1 || page > int(ends.size())) return false;
    scale(*dc);
    // Page k starts where page k - 1 ended: page 3 at ends[1].
    const int from = page == 1 ? 0 : ends[size_t(page) - 2];
    editor->FormatRange(true, from, ends[size_t(page) - 1], dc, dc, print_rect, page_rect);
    return true;
}

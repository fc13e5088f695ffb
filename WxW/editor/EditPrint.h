// The printout of a script editor's text: the styled text control's own page
// formatter measures the pages and draws them with the editor's font and
// colours, within the page-setup data's margins; no header, footer or page
// number.
#pragma once

#include <vector>

#include <wx/print.h>

class EditPage;
class wxPageSetupDialogData;

class EditPrint : public wxPrintout {
public:
    EditPrint(EditPage* editor, const wxPageSetupDialogData* setup, const wxString& title = "");

    bool OnBeginDocument(int start, int end) override;
    bool HasPage(int page) override;
    bool OnPrintPage(int page) override;
    void GetPageInfo(int* min_page, int* max_page, int* first, int* last) override;

    // Entry k - 1: the text position where page k ends.
    const std::vector<int>& page_ends() const { return ends; }

private:
    EditPage* editor;
    const wxPageSetupDialogData* setup;
    std::vector<int> ends;
    wxRect page_rect, print_rect;
    void scale(wxDC& dc);
};

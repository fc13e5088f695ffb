/*
 * Reads a whole Markdown file, converts it to HTML and shows it in one reusable frame. The frame
 * is made on the first successful call and remembered in open_frame; later calls only replace its
 * page and raise it.
 */
#include "dialogs/HelpViewer.h"

#include <fstream>
#include <sstream>

#include <wx/frame.h>
#include <wx/html/htmlwin.h>
#include <wx/sizer.h>

#include "dialogs/MarkdownHtml.h"

const char* const help_file_name = "Morvane8_help.md";

namespace {

class HelpFrame : public wxFrame {
public:
    explicit HelpFrame(wxWindow* owner)
        : wxFrame(owner, wxID_ANY, "Morvane8 Help", wxDefaultPosition, wxSize(900, 700),
                  wxDEFAULT_FRAME_STYLE, "helpframe") {
        html = new wxHtmlWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxHW_SCROLLBAR_AUTO, "htmlWindow");
        auto* s = new wxBoxSizer(wxVERTICAL);
        s->Add(html, 1, wxEXPAND);
        SetSizer(s);
    }
    ~HelpFrame() override;
    wxHtmlWindow* html;
};

HelpFrame* open_frame = nullptr;

HelpFrame::~HelpFrame() {
    // Closing the window destroys the frame, so the pointer is reset here. The next call then
    // builds a new frame instead of using a deleted one.
    if (open_frame == this) open_frame = nullptr;
}

} // namespace

wxFrame* help_frame() {
    return open_frame;
}

bool HelpViewerCall(wxWindow* owner, const wxString& path) {
    std::ifstream in(path.utf8_string(), std::ios::binary);
    // Reading comes before any window work, so a failure leaves an open frame with its old page.
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) return false;
    if (!open_frame) open_frame = new HelpFrame(owner);
    open_frame->html->SetPage(wxString::FromUTF8(markdown_to_html(text.str())));
    open_frame->Show();
    open_frame->Raise();
    return true;
}

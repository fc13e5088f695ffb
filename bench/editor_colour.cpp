// Colouring of a large script in the editor: the first colouring of the whole
// text, and a key typed in the middle of it, coloured as the control asks
// (from the edited line to the end of the page shown) against a colouring of
// the whole text from its start.  Needs an X display (DISPLAY).
//   bench_editor_colour [lines]   (default 100000 lines, about 3.6 MB)
#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/frame.h>

#include "bench/timing.h"
#include "dialogs/EditorStyle.h"
#include "editor/EditPage.h"
#include "runtime/BlasThreads.h"

namespace {

class App : public wxApp {
public:
    bool OnInit() override { return true; }
};

} // namespace

int main(int argc, char** argv) {
    limit_blas_threads();
    const int lines = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    wxApp::SetInstance(new App);
    int wx_argc = 1;
    char name[] = "bench_editor_colour";
    char* wx_argv[] = {name, nullptr};
    if (!wxEntryStart(wx_argc, wx_argv) || !wxTheApp->CallOnInit()) return 1;
    EditorStyle::set_default_font();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(900, 700));
    auto* ed = new EditPage(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
    frame->Show();
    std::string text;
    text.reserve(size_t(lines) * 40);
    for (int k = 0; k < lines; ++k)
        text += "    VALUE(u) = " + std::to_string(k) + " { note } 'text' ! comment\n";
    ed->SetText(wxString::FromUTF8(text));
    const int length = ed->GetLength();

    const bench::Stats first = bench::repeat([&] {
        ed->StartStyling(0);
        ed->Colourise(0, -1);
    });
    // One key in the middle, then what the control would colour: from the
    // edited line to the end of a page of 60 lines.
    const int middle = ed->PositionFromLine(lines / 2);
    ed->GotoPos(middle);
    bool insert = true;
    auto key = [&] {
        if (insert)
            ed->InsertText(middle, "{");
        else
            ed->DeleteRange(middle, 1);
        insert = !insert;
    };
    bench::Stats resumed, whole;
    bench::repeat_pair(
        [&] {
            key();
            ed->Colourise(middle, ed->PositionFromLine(lines / 2 + 60));
        },
        [&] {
            key();
            ed->colour(0, ed->GetLength());
        },
        resumed, whole);
    std::printf("%d lines, %d bytes\n", lines, length);
    std::printf("whole text coloured:            %s ms\n",
                bench::text(first.scaled(1e3), "%.1f").c_str());
    std::printf("key typed, coloured on:         %s ms\n",
                bench::text(resumed.scaled(1e3), "%.3f").c_str());
    std::printf("key typed, whole text recolour: %s ms (%.0f times the resumed colouring)\n",
                bench::text(whole.scaled(1e3), "%.1f").c_str(), whole.median / resumed.median);
    frame->Destroy();
    wxTheApp->ProcessIdle();
    wxEntryCleanup();
    return 0;
}

// The help viewer of this program: a frame with an HTML window that shows the
// help file (the script guide, written in Markdown) rendered.
#pragma once

#include <wx/string.h>

class wxWindow;
class wxFrame;

// The help file's name beside the program.
extern const char* const help_file_name;

// Opens (or brings forward and reloads) the help frame on the file; false when
// the file cannot be read, and nothing is shown.
bool HelpViewerCall(wxWindow* owner, const wxString& path);
// The open help frame, null when none.
wxFrame* help_frame();

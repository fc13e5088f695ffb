#include "dialogs/GetDouble.h"

#include <cstdio>

#include <wx/textdlg.h>

#include "dialogs/QuestionDialog.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

bool Get_Double(wxWindow*, double& value, const char* caption, const char* message) {
    TRACE_FN("Get_Double");
    assert_thread("Get_Double");
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    // No parent and an OK button only: the run waits for a number.
    wxTextEntryDialog dialog(nullptr, wxString::FromUTF8(message ? message : ""),
                             wxString::FromUTF8(caption ? caption : ""), text, wxOK);
    hide_about_box();
    for (;;) {
        dialog.ShowModal();
        double v = 0;
        // Numbers never depend on the locale.
        if (dialog.GetValue().Strip(wxString::both).ToCDouble(&v)) {
            value = v;
            return true;
        }
    }
}

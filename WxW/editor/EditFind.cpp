// The editor's side of find and replace: the Find command, the searches and
// the replacements the dialog's buttons ask for.
#include "dialogs/QuestionDialog.h"
#include "editor/EditPage.h"
#include "editor/FindReplaceDialog.h"
#include "runtime/Log.h"
#include "runtime/TraceStack.h"

void EditPage::findreplace_evt() {
    TRACE_FN("EditPage::findreplace_evt");
    if (find_dialog) {
        delete find_dialog;
        find_dialog = nullptr;
        return;
    }
    try {
        if (!data) data = std::make_unique<wxFindReplaceData>(wxFR_DOWN);
        BString folder, name, extension;
        file_name.split_path(folder, name, extension);
        char title[512];
        std::snprintf(title, sizeof title, "Find and Replace <%s>", name.c_str());
        find_dialog = new FindReplaceDialog(this, data.get(), wxString::FromUTF8(title));
        find_dialog->Show();
        found = false;
    } catch (...) {
        log_printf("Find_evt failure.  FindDLG=%p FindData=%p filename=%s\n",
                   static_cast<void*>(find_dialog), static_cast<void*>(data.get()),
                   file_name.c_str());
        found = false;
        find_dialog = nullptr;
    }
}

int EditPage::search(const wxString& text, int flags, int from) {
    const int options = flags & (wxSTC_FIND_WHOLEWORD | wxSTC_FIND_MATCHCASE);
    // Backward the control's search runs down to 0 and takes matches that end
    // at or before `from`.
    return (flags & wxFR_DOWN) ? FindText(from, GetLength(), text, options)
                               : FindText(std::max(from, 0), 0, text, options);
}

bool EditPage::find(const wxString& text, int flags) {
    if (text.empty()) return false;
    const int end = GetSelectionEnd();
    const int length = int(text.utf8_str().length());
    const int at = search(text, flags, (flags & wxFR_DOWN) ? end : end - length);
    if (at < 0) return false;
    SetSelection(at, at + length);
    EnsureCaretVisible();
    return true;
}

void EditPage::findnext(const wxString& text, int flags) {
    // No text, no search and nothing to say.
    found = false;
    if (text.empty()) return;
    found = find(text, flags);
    if (!found) QuestionDialog::askok(this, "Message", "No More Matches.", icon_information, true);
}

void EditPage::replace(const wxString& text) {
    if (found) {
        const int start = GetSelectionStart();
        ReplaceSelection(text);
        SetSelection(start, start + int(text.utf8_str().length()));
    }
    found = false;
}

void EditPage::OnReplaceAll(const wxString& search_text, const wxString& replacement, int flags) {
    TRACE_FN("EditPage::OnReplaceAll");
    int count = 0;
    const int length = int(search_text.utf8_str().length());
    const int inserted = int(replacement.utf8_str().length());
    // The search goes on beyond what was inserted: after it forward, before it
    // backward, so a replacement that holds the search text is not met again.
    int from = -1;
    auto replace_match = [&]() {
        const int at = GetSelectionStart();
        ReplaceSelection(replacement);
        from = (flags & wxFR_DOWN) ? at + inserted : at;
        SetEmptySelection(at + inserted);
        ++count;
    };
    if (found) replace_match();
    for (;;) {
        if (search_text.empty()) break;
        if (from < 0) {
            const int end = GetSelectionEnd();
            from = (flags & wxFR_DOWN) ? end : end - length;
        }
        const int at = search(search_text, flags, from);
        if (at < 0) break;
        SetSelection(at, at + length);
        replace_match();
    }
    found = false;
    char text[64];
    std::snprintf(text, sizeof text, "%d Matches replaced.", count);
    QuestionDialog::askok(this, "Message", text, icon_information, true);
}

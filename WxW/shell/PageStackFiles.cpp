// The File menu's and the run controls' commands of the job notebook.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/display.h>
#include <wx/print.h>
#include <wx/printdlg.h>

#include "dialogs/GetDouble.h"
#include "dialogs/QuestionDialog.h"
#include "editor/EditPage.h"
#include "editor/EditPrint.h"
#include "imports/DxfConverter.h"
#include "job/PDEThread.h"
#include "objimport/OBJData.h"
#include "problem/PDEData.h"
#include "runtime/Log.h"
#include "runtime/TraceStack.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"
#include "shell/MainWindow.h"
#include "shell/PDEPage.h"
#include "shell/PageItem.h"
#include "shell/PageStack.h"
#include "dialogs/PrintData.h"
#include "shell/ViewPage.h"
#include "views/PDEPanel.h"
#include "views/SidePanel.h"
#include "views/ViewThread.h"

// One wildcard string per preferred type, with that type first because the file dialog starts on
// its first entry. openfile uses entries 0 to 3 by mode; entry 4 serves the saving of items that
// are not scripts.
const char* const PageStack::file_filters[5] = {
    "Scripts(*.pde)|*.pde|Graphics(*.pg8)|*.pg8|DXF(*.dxf)|*.dxf|OBJ(*.obj)|*.obj|All "
    "Files(*)|*.*",
    "Graphics(*.pg8)|*.pg8|Scripts(*.pde)|*.pde|DXF(*.dxf)|*.dxf|OBJ(*.obj)|*.obj|All "
    "Files(*)|*.*",
    "DXF(*.dxf)|*.dxf|Scripts(*.pde)|*.pde|Graphics(*.pg8)|*.pg8|OBJ(*.obj)|*.obj|All "
    "Files(*)|*.*",
    "OBJ(*.obj)|*.obj|Scripts(*.pde)|*.pde|Graphics(*.pg8)|*.pg8|DXF(*.dxf)|*.dxf|All "
    "Files(*)|*.*",
    "All Files(*)|*.*|Scripts(*.pde)|*.pde|Graphics(*.pg8)|*.pg8|DXF(*.dxf)|*.dxf",
};

// newfile_at writes these strings as they stand, so each one carries its own newline.
const char* const PageStack::new_script_lines[21] = {
    "{ Fill in the following sections (removing comment marks ! if necessary),\n",
    "  and delete those that are unused.}\n",
    "TITLE 'New Problem'     { the problem identification }\n",
    "COORDINATES cartesian2  { coordinate system, 1D,2D,3D, etc }\n",
    "VARIABLES        { system variables }\n",
    "  u              { choose your own names }\n",
    "! SELECT         { method controls }\n",
    "! DEFINITIONS    { parameter definitions }\n",
    "! INITIAL VALUES\n",
    "EQUATIONS        { PDE's, one for each variable }\n",
    "  div(grad(u))=0 { one possibility }\n",
    "! CONSTRAINTS    { Integral constraints }\n",
    "BOUNDARIES       { The domain definition }\n",
    "  REGION 1       { For each material region }\n",
    "    START(0,0)   { Walk the domain boundary }\n",
    "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n",
    "! TIME 0 TO 1    { if time dependent }\n",
    "MONITORS         { show progress }\n",
    "PLOTS            { save result displays }\n",
    "  CONTOUR(u)\n",
    "END\n",
};

namespace {

// A path cut up by split. extension keeps its dot and its case for the log and the converter;
// upper_ext is the copy used for comparing, so .dxf and .DXF are treated alike. folder ends in its
// separator, which the joining in open_surface_mesh relies on.
struct PathParts {
    BString folder, name, extension;
    std::string upper_ext;
};

PathParts split(const char* path) {
    PathParts p;
    BString(path).split_path(p.folder, p.name, p.extension, '/');
    p.upper_ext = p.extension.c_str();
    // toupper is defined only for unsigned char values and EOF. Without the cast, a byte of a
    // UTF-8 name that is negative as a plain char would be undefined behaviour.
    for (char& c : p.upper_ext)
        c = (char)std::toupper((unsigned char)c);
    return p;
}

bool contains(const std::string& s, const char* what) {
    return s.find(what) != std::string::npos;
}

// The error_code overload reports a failed query as false instead of throwing, so a path that
// cannot be examined counts as absent.
bool exists(const std::string& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

void set_dir(const BString& folder) {
    if (global_data.config) global_data.config->last_folder.copy(folder);
}

wxString default_folder(PageStack& stack) {
    if (PageItem* item = stack.selected_item()) return wxString::FromUTF8(item->folder.c_str());
    return global_data.config ? wxString::FromUTF8(global_data.config->last_folder.c_str())
                              : wxString();
}

void error_box(const char* text) {
    wxMessageBox(text, "Error", wxOK | wxCENTRE, nullptr);
}

// Whether target may be written over: asked when it exists (dropped, the
// question names it, and after Yes a page of it closes unasked; its job thread
// ends first, so a script page goes a moment later).
bool may_overwrite(PageStack& stack, const char* target, bool dropped) {
    if (!exists(target)) return true;
    char question[4200];
    // Both texts share one argument list: the second has no %s, and surplus arguments are ignored.
    // snprintf cuts a very long path to the buffer instead of overrunning it.
    std::snprintf(question, sizeof question,
                  dropped ? "Target PDE file exists :\n%s\nOverwrite?"
                          : "Target PDE file exists.  Overwrite?",
                  target);
    if (!QuestionDialog::askyesno(main_window(), nullptr, question, true, icon_question, true))
        return false;
    if (dropped)
        if (PageItem* open = stack.find_item(target)) stack.closefile(open, true);
    return true;
}

// A file that could not be opened or converted: dropped, the notice names it.
void failure_notice(bool dropped, const char* dropped_text, const char* opened_text,
                    const char* path) {
    char text[4200];
    std::snprintf(text, sizeof text, dropped ? dropped_text : "%s", dropped ? path : opened_text);
    QuestionDialog::askok(main_window(), nullptr, text, icon_information, true);
}

// An OBJ surface mesh opened as the starter script written beside it from the
// file's object and group names. Dropped, the failures name the file; false
// when nothing was opened.
bool open_surface_mesh(PageStack& stack, const char* path, bool dropped) {
    const PathParts p = split(path);
    BStringVector regions, surfaces;
    // Scanning comes before the overwrite question, so a mesh that cannot be read neither asks the
    // user anything nor closes an open page. scan_names and write_script both return nonzero on
    // failure.
    if (OBJData::scan_names(path, regions, surfaces)) {
        failure_notice(dropped, "Open file failed :\n%s", "Open file failed!", path);
        return false;
    }
    // The configured extension may come with or without its dot: folder /work/ and name beam give
    // /work/beam.pde for both pde and .pde.
    const char* ext = global_data.script_ext.c_str();
    const std::string target =
        std::string(p.folder.c_str()) + p.name.c_str() + (ext[0] == '.' ? "" : ".") + ext;
    if (!may_overwrite(stack, target.c_str(), dropped)) return false;
    if (OBJData::write_script(target.c_str(), p.name.c_str(), regions, surfaces)) {
        QuestionDialog::askok(main_window(), nullptr, "Automatic OBJ script generator failed!",
                              icon_information, true);
        return false;
    }
    stack.GUIcreatejob(target.c_str(), job_script, false, false);
    return true;
}

// A drawing converted into a script beside it and opened as a script job.
// Dropped, the questions name the files and a failed conversion opens nothing;
// false when a dropped drawing did not open.
bool convert_drawing(PageStack& stack, const char* path, bool dropped) {
    const PathParts p = split(path);
    // Lets the converter ask the user for a number. value is the lambda's own copy: Get_Double
    // changes it in place and the return hands it back.
    DxfConverter converter([](const char* caption, const char* message, double value) {
        Get_Double(main_window(), value, caption, message);
        return value;
    });
    converter.set_names(p.name.c_str(), p.folder.c_str(), global_data.script_ext.c_str(),
                        p.extension.c_str());
    const char* target = converter.output_path().c_str();
    if (!may_overwrite(stack, target, dropped)) return false;
    const bool failed = converter.convert() != 0;
    // Failure and writing are separate results. When a drawing opened from the menu fails but its
    // script was written, that script still opens after the notice, and false is returned; a
    // dropped one stops here.
    if (failed) {
        failure_notice(dropped, "DXF conversion failed :\n%s", "DXF Conversion Failed!", path);
        if (dropped) return false;
    }
    // A script that was not written (the drawing or the script could not be
    // opened) is not opened either.
    if (!converter.written()) return false;
    stack.GUIcreatejob(target, job_script, false, false);
    return !failed;
}

} // namespace

// Only chooses the path; newfile_at does the writing. wxFD_OVERWRITE_PROMPT makes the dialog
// itself ask about an existing file, so no second question follows.
void PageStack::newfile() {
    TraceEntry trace("PageStack::newfile", creator);
    hide_about_box();
    wxFileDialog dialog(this, "Create New File", default_folder(*this), "", "Scripts(*.pde)|*.pde",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    if (dialog.ShowModal() != wxID_OK) return;
    const std::string path = dialog.GetPath().utf8_string();
    if (path.empty()) return;
    newfile_at(path.c_str());
}

// Writes the starter script and opens it as a script job. fopen empties an existing file without
// asking, so the caller must have settled that.
void PageStack::newfile_at(const char* path) {
    set_dir(split(path).folder);
    FILE* f = std::fopen(path, "w");
    if (!f) {
        error_box("File Creation Failed.");
        return;
    }
    bool ok = true;
    // fputs stands before && ok, so each line is attempted and one failure stays recorded. fclose
    // is checked too, because buffered text may reach the disk, and fail, only there.
    for (const char* line : new_script_lines)
        ok = std::fputs(line, f) >= 0 && ok;
    if (std::fclose(f) != 0 || !ok) {
        error_box("File Creation Failed.");
        return;
    }
    GUIcreatejob(path, job_script, false, false);
}

// mode picks the file type offered first; a value outside 0 to 3 falls back to scripts. A file
// that is already open is just selected, before last_folder is changed, so it gets no second page.
void PageStack::openfile(int mode) {
    TraceEntry trace("PageStack::openfile", creator);
    hide_about_box();
    wxFileDialog dialog(this, "Choose a file", default_folder(*this), "",
                        file_filters[mode >= 0 && mode < 4 ? mode : 0],
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    if (dialog.ShowModal() != wxID_OK) return;
    const std::string path = dialog.GetPath().utf8_string();
    if (path.empty()) return;
    if (select_open(path.c_str())) return;
    const PathParts p = split(path.c_str());
    set_dir(p.folder);
    if (contains(p.upper_ext, ".DXF") || contains(p.upper_ext, ".OBJ")) {
        const bool dxf = contains(p.upper_ext, ".DXF");
        log_printf("%s File %s\n", dxf ? "DXF" : "OBJ", path.c_str());
        log_printf("PATH=<%s> PDENAME=<%s> EXT=<%s>\n", p.folder.c_str(), p.name.c_str(),
                   p.extension.c_str());
    }
    open_by_extension(path.c_str());
}

// True when path already has a page, which tells the caller to open nothing. ChangeSelection
// switches without sending page-change events, unlike the SetSelection used in closefile.
bool PageStack::select_open(const char* path) {
    PageItem* open = find_item(path);
    if (!open) return false;
    const int index = page_index(open);
    if (index >= 0) ChangeSelection(index);
    return true;
}

// Routes by the upper-case extension: beam.pg8 becomes a view job, beam.dxf is converted first,
// beam.obj gets a generated script, and notes.txt opens as text.
void PageStack::open_by_extension(const char* path) {
    const PathParts p = split(path);
    if (contains(p.upper_ext, ".PDE"))
        GUIcreatejob(path, job_script, false, false);
    else if (contains(p.upper_ext, ".PG"))
        GUIcreatejob(path, job_view, false, false);
    else if (contains(p.upper_ext, ".DXF"))
        convert_drawing(*this, path, false);
    else if (contains(p.upper_ext, ".OBJ"))
        open_surface_mesh(*this, path, false);
    else
        GUIcreatejob(path, job_text, false, false);
}

// Names that do not exist or are already open are passed over without changing the result.
// Drawings and meshes do not go through open_by_extension, because that passes dropped as false
// and discards their return value.
bool PageStack::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) {
    if (wxWindow* f = main_window()) f->Raise();
    bool result = true;
    for (const wxString& n : names) {
        const std::string path = n.utf8_string();
        if (!exists(path)) continue;
        if (select_open(path.c_str())) continue;
        const PathParts p = split(path.c_str());
        if (contains(p.upper_ext, ".PDE") || contains(p.upper_ext, ".PG")) {
            open_by_extension(path.c_str());
        } else if (contains(p.upper_ext, ".DXF")) {
            // The call stands left of &&, so an earlier failure does not keep later files from
            // being converted, yet still makes the result false.
            result = convert_drawing(*this, path.c_str(), true) && result;
        } else if (contains(p.upper_ext, ".OBJ")) {
            result = open_surface_mesh(*this, path.c_str(), true) && result;
        } else {
            GUIcreatejob(path.c_str(), job_text, false, false);
        }
    }
    return result;
}

void PageStack::savefile(PageItem* item) {
    log_printf("SaveFile\n");
    hide_about_box();
    if (!item || !item->edit_page) return;
    if (!item->edit_page->save()) error_box("Morvane was unable to write the script file.");
}

namespace {

// Save As and Save Copy As: the chosen path, written; empty when cancelled or failed.
std::string save_to_chosen(PageStack& stack, PageItem* item, const char* failure) {
    // Callers must have checked that item and its edit_page are set. The dialog starts at the
    // page's own folder and name, and itself asks before an existing file is replaced.
    const PathParts p = split(item->edit_page->file_name.c_str());
    wxFileDialog dialog(&stack, "Save to what File?", wxString::FromUTF8(p.folder.c_str()),
                        wxString::FromUTF8(p.name.c_str()),
                        PageStack::file_filters[item->type == job_script ? 0 : 4],
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    if (dialog.ShowModal() != wxID_OK) return "";
    const std::string path = dialog.GetPath().utf8_string();
    if (path.empty()) return "";
    if (!item->edit_page->writefile(path.c_str())) {
        error_box(failure);
        return "";
    }
    return path;
}

} // namespace

// Opens the new file as a job first, then closes the old item if its plot page agrees, so the
// notebook does not run empty in between. oktoclose is asked here, hence the forced closefile,
// which does not ask again. An item without a plot page stays open.
void PageStack::saveasfile(PageItem* item) {
    log_printf("entering saveasfile\n");
    hide_about_box();
    if (!item || !item->edit_page) return;
    const std::string path =
        save_to_chosen(*this, item, "Morvane was unable to write the script file.");
    if (path.empty()) return;
    set_dir(split(path.c_str()).folder);
    GUIcreatejob(path.c_str(), item->type, false, false);
    if (item->plot_page && item->plot_page->oktoclose()) closefile(item, true);
}

void PageStack::savecopyas(PageItem* item) {
    log_printf("entering savecopyas\n");
    hide_about_box();
    if (!item || !item->edit_page) return;
    // The page's own file was not written: its text keeps counting as modified.
    const bool modified = item->edit_page->ismodified();
    // modified has to be read before this call, since writing the copy can reset the editor's own
    // flag.
    const std::string path = save_to_chosen(*this, item, "Morvane was unable to write the file.");
    if (!path.empty() && modified) item->edit_page->MarkDirty();
}

// Closes an item by the route its type needs: a script through its plot page and a view through
// its viewer, because their threads have to finish first, and a text page at once. forced skips
// the oktoclose question; a view is not asked at all.
void PageStack::closefile(PageItem* item, bool forced) {
    if (!item) return;
    const int tabs = (int)GetPageCount();
    const int selected = GetSelection();
    const int index = page_index(item);
    // A single tab has no neighbour to select, so the main window's buttons are set to 0 instead.
    // Otherwise a selected tab hands over before it goes: tab 0 to tab 1, tab 2 to tab 1. Closing
    // an unselected tab moves nothing.
    if (tabs == 1 && index == 0) {
        if (MainWindow* f = static_cast<MainWindow*>(global_data.main_window)) f->setbuttons(0);
    } else if (index == selected && index >= 0) {
        SetSelection(index == 0 ? 1 : index - 1);
    }
    hide_about_box();
    // Undoes the steps above after a No: the earlier selection returns and the buttons follow the
    // item's code again.
    auto refused = [&] {
        if (selected >= 0 && selected < (int)GetPageCount()) SetSelection(selected);
        GUIsetbutton(item, item->code);
    };
    if (item->type == job_script) {
        if (!item->plot_page) return;
        if (forced || item->plot_page->oktoclose())
            item->plot_page->force_close();
        else
            refused();
    } else if (item->type == job_view) {
        ViewPage::force_close(item->view_page);
    } else {
        if (forced || !item->edit_page || item->edit_page->oktoclose())
            GUIclosejob(item);
        else
            refused();
    }
}

// Works on a copy of the stored print settings and copies the dialog's choices back at the end.
// Print also returns false when the user cancels, so the last error is tested to keep the message
// for real printer errors.
void PageStack::printscript() {
    hide_about_box();
    PageItem* item = selected_item();
    PrintData& data = print_data();
    if (!item || !item->edit_page || !data.print) return;
    wxPrintDialogData dialog_data(*data.print);
    wxPrinter printer(&dialog_data);
    EditPrint printout(item->edit_page, data.page_setup);
    const bool printed = printer.Print(main_window(), &printout, true);
    if (!printed && wxPrinter::GetLastError() == wxPRINTER_ERROR) {
        wxMessageBox("There was a problem with printing.\nPerhaps your current printer is not "
                     "set correctly?",
                     "Printing", wxOK);
        return;
    }
    *data.print = printer.GetPrintDialogData().GetPrintData();
}

void PageStack::printpreview() {
    PageItem* item = selected_item();
    PrintData& data = print_data();
    if (!item || !item->edit_page || !data.print) return;
    wxPrintDialogData dialog_data(*data.print);
    // wxPrintPreview takes ownership of both printouts, one to draw on screen and one to print
    // from the preview, so each needs its own object. Deleting the preview deletes them.
    auto* preview =
        new wxPrintPreview(new EditPrint(item->edit_page, data.page_setup),
                           new EditPrint(item->edit_page, data.page_setup), &dialog_data);
    if (!preview->IsOk()) {
        delete preview;
        wxMessageBox("There was a problem with previewing.\nPerhaps your current printer is not "
                     "set correctly?",
                     "Previewing", wxOK);
        return;
    }
    preview->SetZoom(100);
    // At the notebook's place, shifted a little, and no larger than fits the
    // display from there.
    const wxPoint at = GetScreenPosition() + wxPoint(16, 16);
    const wxRect display = wxGetClientDisplayRect();
    wxSize size = GetSize();
    // With the display ending at x 1919 and the frame starting at 1016, a notebook 1200 wide gives
    // a frame 903 wide.
    size.x = std::min(size.x, display.GetRight() - at.x);
    size.y = std::min(size.y, display.GetBottom() - at.y);
    // The frame owns the preview from here on. Initialize builds its canvas and control bar and
    // has to run before Show.
    auto* frame = new wxPreviewFrame(preview, this, _("Print Preview"), at, size,
                                     wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT, "frame");
    frame->Centre(wxBOTH);
    frame->Initialize();
    frame->Show(true);
}

// Saves a modified script first and gives up when that fails, so a run does not start while the
// editor's text differs from the file. Then the plot page takes the editor's place in the item's
// sizer, Layout applies the swap, and the page starts the job.
void PageStack::runjob(PageItem* item, bool domain_review) {
    TraceEntry trace("PageStack::runjob", creator);
    if (!item || !item->plot_page) return;
    if (item->edit_page && item->edit_page->ismodified() && !item->edit_page->save()) {
        QuestionDialog::halt(item, "Error",
                             "Morvane was not able to automatically save the script file.\nRun "
                             "aborted.Please save the script to a new name.",
                             true);
        return;
    }
    PDEPage* page = item->plot_page;
    page->plot_panel->GUIclearplotpanel(false);
    wxSizer* sizer = item->GetSizer();
    if (item->edit_page) sizer->Show(item->edit_page, false);
    sizer->Show(page, true);
    page->side_panel->showmeshpane();
    item->Layout();
    page->runjob(domain_review ? 1 : 0);
}

// Turns a command id of the run controls into a stop_request code: 1029 gives 104, and an unlisted
// id gives 0. The codes do not follow the order of the ids, hence the table.
int PageStack::stop_code(int id) {
    switch (id) {
    case 1026:
        return 108;
    case 1027:
        return 107;
    case 1028:
        return 105;
    case 1029:
        return 104;
    case 1030:
        return 103;
    case 1031:
        return 102;
    case 1032:
        return 106;
    default:
        return 0;
    }
}

// Id 1026 asks first and then requests a stop; ids 1027 to 1032 put their stop_code value into the
// problem without asking. The thread is not ended here: the fields are set for it to find.
void PageStack::stopbutton(wxCommandEvent& e) {
    PageItem* item = selected_item();
    // A view file being read stops its scan.
    if (item && item->type == job_view && item->viewer) item->viewer->halt = 4;
    if (!item || item->type != job_script || !item->thread) return;
    PDEThread* t = item->thread;
    const int id = e.GetId();
    if (id == 1026) {
        // state is copied once so that the three tests see one value even if the thread moves on
        // meanwhile. An idle, finished or closing job has nothing to halt.
        const int s = t->state;
        if (s == PDEIdle || s == PDEDone || s == PDEClose) return;
        char text[4200];
        std::snprintf(text, sizeof text, "Halt %s?", t->name.c_str());
        if (!QuestionDialog::askyesno(item, "Interrupt", text, true, icon_question, true)) return;
        if (t->problem) t->problem->stop_request = 108;
        // While a batch child is linked, the request goes to that child and not to this thread.
        if (t->batch_child_link)
            t->batch_child_link->request = request_stop;
        else
            t->request = request_stop;
        return;
    }
    if (id >= 1027 && id <= 1032 && t->problem) t->problem->stop_request = stop_code(id);
}

void PageStack::pausebutton(wxCommandEvent&) {
    PageItem* item = selected_item();
    if (item && item->type == job_view && item->viewer) item->viewer->halt = 4;
    if (!item || item->type != job_script || !item->thread) return;
    PDEThread* t = item->thread;
    const int s = t->state;
    if (s == PDEIdle || s == PDEDone || s == PDEClose) return;
    char text[4200];
    std::snprintf(text, sizeof text,
                  "Pause:  %s\n\nDo you want to Continue running\nor stop and return to the "
                  "Editor?",
                  t->name.c_str());
    // Set before the dialog opens, so that the job can hold while the user decides. Answer 1,
    // Continue, clears the request; any other answer turns it into a stop.
    t->request = request_pause;
    const int a = QuestionDialog::yesnodlg(item, "Pause", text, "Continue", "Edit", nullptr, true);
    t->request = a == 1 ? request_none : request_stop;
}

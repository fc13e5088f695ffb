// The main window's commands: thin handlers that hand each command to the job
// notebook, the current page's editor or viewer, or a dialog.
#include <cstdio>
#include <filesystem>
#include <string>

#include <wx/menu.h>
#include <wx/textdlg.h>
#include <wx/printdlg.h>
#include <wx/toolbar.h>

#include "dialogs/HelpViewer.h"
#include "dialogs/Preferences.h"
#include "dialogs/QuestionDialog.h"
#include "dialogs/ShowEula.h"
#include "editor/EditPage.h"
#include "job/TaskList.h"
#include "runtime/Log.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"
#include "shell/MainWindow.h"
#include "shell/PageItem.h"
#include "shell/PageStack.h"
#include "dialogs/PrintData.h"
#include "runtime/NamedMutex.h"
#include "shell/SelectList.h"
#include "shell/ViewPage.h"
#include "views/ExportDialog.h"
#include "views/PDEPanel.h"
#include "views/PlotPane.h"
#include "views/ViewThread.h"

// clang-format off
wxBEGIN_EVENT_TABLE(MainWindow, wxFrame)
    EVT_MENU_OPEN(MainWindow::menu_opened)
    EVT_MENU_CLOSE(MainWindow::menu_closed)
    EVT_CLOSE(MainWindow::exitbutton)
    EVT_SIZE(MainWindow::on_size)
    EVT_MOVE(MainWindow::on_move)
    EVT_MENU(1008, MainWindow::on_new)
    EVT_MENU(1009, MainWindow::on_open)
    EVT_MENU_RANGE(1400, 1420, MainWindow::openrecent)
    EVT_MENU(1010, MainWindow::on_save)
    EVT_MENU(1011, MainWindow::on_saveas)
    EVT_MENU(1012, MainWindow::on_savecopy)
    EVT_MENU(1013, MainWindow::on_closefile)
    EVT_MENU(1014, MainWindow::on_print)
    EVT_MENU(wxID_PREVIEW, MainWindow::on_preview)
    EVT_MENU(wxID_PRINT_SETUP, MainWindow::on_printsetup)
    EVT_MENU(1006, MainWindow::on_importdxf)
    EVT_MENU(1007, MainWindow::on_importobj)
    EVT_MENU(1025, MainWindow::on_view)
    EVT_MENU(wxID_EXIT, MainWindow::on_exit)
    EVT_MENU(1002, MainWindow::on_review)
    EVT_MENU(1001, MainWindow::on_run)
    EVT_MENU(1004, MainWindow::on_showeditor)
    EVT_MENU(1005, MainWindow::on_showplots)
    EVT_MENU(1041, MainWindow::on_stopbatch)
    EVT_MENU(1034, MainWindow::on_stoptool)
    EVT_MENU_RANGE(1026, 1032, MainWindow::on_stop)
    EVT_MENU(1033, MainWindow::on_pause)
    EVT_MENU(wxID_SELECTALL, MainWindow::on_edit)
    EVT_MENU(wxID_UNDO, MainWindow::on_edit)
    EVT_MENU(wxID_REDO, MainWindow::on_edit)
    EVT_MENU(wxID_CUT, MainWindow::on_edit)
    EVT_MENU(wxID_COPY, MainWindow::on_edit)
    EVT_MENU(wxID_PASTE, MainWindow::on_edit)
    EVT_MENU(1015, MainWindow::on_find)
    EVT_MENU(1361, MainWindow::on_font)
    EVT_MENU_RANGE(1016, 1024, MainWindow::on_viewer)
    EVT_MENU(1035, MainWindow::on_help)
    EVT_MENU(1037, MainWindow::on_preferences)
    EVT_MENU(1038, MainWindow::on_about)
    EVT_MENU(1039, MainWindow::on_license)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {

    // Gives the selected page, or null when there is no notebook or no selection. Handlers that
    // use the page themselves test it first; those that merely forward it pass the null on to
    // PageStack.
    PageItem* current() {
        PageStack* s = page_stack();
        return s ? s->selected_item() : nullptr;
    }

} // namespace

void run_preferences(wxWindow* parent, int page) {
    // The callback looks the notebook up each time it runs, so it keeps no pointer to it. The
    // dialog lives on the stack, and the function returns only when it has been closed.
    Preferences dialog(parent, "Morvane Preferences Dialog", page, [] {
        if (PageStack* s = page_stack()) s->initialize_editors();
    });
    dialog.ShowModal();
}

// Only requests the exit: EXITALL goes onto the task list and the handler returns with the frame
// still open. The event is not read, which is why on_exit can pass one it made itself.
void MainWindow::exitbutton(wxCloseEvent&) {
    TraceEntry trace("MainWindow::exitbutton", creator);
    hide_about_box();
    // Neither vetoed nor passed on: the frame stays until every page agreed to close.
    task_list.push(EXITALL, nullptr, 0, nullptr, 0, nullptr, nullptr, creator);
}

// Calls the close handler directly, so the Exit item and the window's close button take the same
// path.
void MainWindow::on_exit(wxCommandEvent&) {
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, GetId());
    exitbutton(close);
}

void MainWindow::openrecent(wxCommandEvent& e) {
    TraceEntry trace("MainWindow::openrecent", creator);
    hide_about_box();
    Config* c = global_data.config;
    // Reverses the numbering of buildrecentmenu: id 1403 gives entry 3. The event range also lets
    // through 1400, which gives 0, and ids past the end of the list, so both ends are checked.
    const int i = e.GetId() - 1400;
    if (!c || i < 1 || i > c->recent.length()) return;
    // A copy of the path, so that the code below does not depend on the list entry while the file
    // is being opened.
    const std::string path = c->recent.recent(i).c_str();
    // With an error code, exists does not throw on a file system error; such a path is reported as
    // not found.
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        BString f, n, x;
        BString(path.c_str()).split_path(f, n, x, '/');
        // The folder part of the path becomes the last folder used, which happens only for a file
        // that exists.
        c->last_folder.copy(f);
        wxArrayString names;
        names.Add(wxString::FromUTF8(path));
        // Opens the file the way a file dropped on the notebook is opened, as a list of one name.
        // The two tens merely fill in the drop position.
        if (PageStack* s = page_stack()) s->OnDropFiles(10, 10, names);
        return;
    }
    const std::string text = "Cannot find file :\n\"" + path + "\"";
    QuestionDialog::warning(this, "File Error - ", text.c_str(), false);
}

// The about box is shown without blocking the program, so commands like this one put it away
// before they start.
void MainWindow::on_new(wxCommandEvent&) {
    hide_about_box();
    if (PageStack* s = page_stack()) s->newfile();
}

void MainWindow::on_open(wxCommandEvent&) {
    hide_about_box();
    if (PageStack* s = page_stack()) s->openfile(0);
}

void MainWindow::on_save(wxCommandEvent&) {
    hide_about_box();
    log_printf_thread(0, "savefile\n");
    if (PageStack* s = page_stack()) s->savefile(current());
}

void MainWindow::on_saveas(wxCommandEvent&) {
    hide_about_box();
    log_printf_thread(0, "saveasfile\n");
    if (PageStack* s = page_stack()) s->saveasfile(current());
}

void MainWindow::on_savecopy(wxCommandEvent&) {
    hide_about_box();
    log_printf_thread(0, "savecopyas\n");
    if (PageStack* s = page_stack()) s->savecopyas(current());
}

void MainWindow::on_closefile(wxCommandEvent&) {
    if (PageStack* s = page_stack()) s->closefile(current(), false);
}

void MainWindow::on_print(wxCommandEvent&) {
    if (PageStack* s = page_stack()) s->printscript();
}

void MainWindow::on_preview(wxCommandEvent&) {
    if (PageStack* s = page_stack()) s->printpreview();
}

// Keeps the two shared settings objects in step. The current print data go into the page setup
// before the dialog opens, and the dialog's data are copied back into both afterwards, so that
// printing and the next setup start from the same values.
void MainWindow::on_printsetup(wxCommandEvent&) {
    PrintData& p = print_data();
    // Both objects are dereferenced below, so the command does nothing until both exist.
    if (!p.print || !p.page_setup) return;
    *p.page_setup = *p.print;
    wxPageSetupDialog dialog(this, p.page_setup);
    dialog.ShowModal();
    *p.print = dialog.GetPageSetupDialogData().GetPrintData();
    *p.page_setup = dialog.GetPageSetupDialogData();
}

void MainWindow::on_importdxf(wxCommandEvent&) {
    hide_about_box();
    if (PageStack* s = page_stack()) s->importdxf();
}

void MainWindow::on_importobj(wxCommandEvent&) {
    hide_about_box();
    if (PageStack* s = page_stack()) s->importobj();
}

// Makes the same call as on_open; the argument tells them apart, 1 for a file to view and 0 for a
// script.
void MainWindow::on_view(wxCommandEvent&) {
    hide_about_box();
    if (PageStack* s = page_stack()) s->openfile(1);
}

// Shares runjob with on_run, and the true flag asks for the domain review alone.
void MainWindow::on_review(wxCommandEvent&) {
    hide_about_box();
    if (PageStack* s = page_stack()) s->runjob(current(), true);
}

void MainWindow::on_run(wxCommandEvent&) {
    // Clears the flag set by on_stopbatch before the job starts, so that an earlier Stop Batch
    // does not carry over into this run.
    global_data.menu_flag = false;
    hide_about_box();
    if (PageStack* s = page_stack()) s->runjob(current(), false);
}

// Mode 1 selects the editor; on_showplots passes 2 for the plots.
void MainWindow::on_showeditor(wxCommandEvent&) {
    hide_about_box();
    if (PageStack* s = page_stack()) s->GUIeditmode(current(), 1);
}

void MainWindow::on_showplots(wxCommandEvent&) {
    hide_about_box();
    if (PageStack* s = page_stack()) s->GUIeditmode(current(), 2);
}

// Stops nothing by itself: it raises a flag for other code to notice, which stays up until on_run
// clears it.
void MainWindow::on_stopbatch(wxCommandEvent&) {
    global_data.menu_flag = true;
}

// The popup sends the same open and close events as a menu on the bar, so menu_opened and
// menu_closed set its items and handle the close lock. PopupMenu returns only after the menu is
// dismissed.
void MainWindow::on_stoptool(wxCommandEvent&) {
    hide_about_box();
    PopupMenu(tool_stop_menu);
}

// Serves all seven ids from 1026 to 1032. The event is handed on because its id is what tells
// which kind of stop was chosen.
void MainWindow::on_stop(wxCommandEvent& e) {
    hide_about_box();
    if (PageStack* s = page_stack()) s->stopbutton(e);
}

void MainWindow::on_pause(wxCommandEvent& e) {
    hide_about_box();
    if (PageStack* s = page_stack()) s->pausebutton(e);
}

// Sends the standard edit commands to the editor of the selected page. A page without an editor
// ignores them.
void MainWindow::on_edit(wxCommandEvent& e) {
    PageItem* item = current();
    EditPage* ed = item ? item->edit_page : nullptr;
    if (!ed) return;
    switch (e.GetId()) {
    case wxID_SELECTALL:
        ed->select_all();
        break;
    case wxID_UNDO:
        ed->undo();
        break;
    case wxID_REDO:
        ed->redo();
        break;
    case wxID_CUT:
        ed->cut();
        break;
    case wxID_COPY:
        ed->copy();
        break;
    case wxID_PASTE:
        ed->paste();
        break;
    default:
        break;
    }
}

void MainWindow::on_find(wxCommandEvent&) {
    PageItem* item = current();
    if (item && item->edit_page) item->edit_page->findreplace_evt();
}

void MainWindow::on_font(wxCommandEvent&) {
    hide_about_box();
    run_preferences(this, 1);
}

// Serves ids 1016 to 1024, and only for a view page. The viewer may be null even then: commands
// meant for it are dropped, while the frame delay can still be changed.
void MainWindow::on_viewer(wxCommandEvent& e) {
    hide_about_box();
    PageItem* item = current();
    if (!item || item->type != job_view || !item->view_page) return;
    ViewThread* v = item->viewer;
    ViewPage* page = item->view_page;
    switch (e.GetId()) {
    case 1016:
        if (v) v->post(view_next, "MainWindow::nextframe->goview");
        break;
    case 1017:
        if (v) v->post(view_previous, "MainWindow::backframe->goview");
        break;
    case 1018:
        // The page's selection goes back to 0 together with the restart, whether or not a viewer
        // is there to receive the command.
        page->selected_group = 0;
        if (v) v->post(view_first, "MainWindow::firstframe->goview");
        break;
    case 1019:
        if (v) v->post(view_last, "MainWindow::lastframe->goview");
        break;
    case 1020:
        // A result of 0 from the selector leaves the shown frame as it is.
        if (!page->selector || page->selector->ShowModal() == 0) break;
        if (v) {
            // Stored before the post, so that the choice is in place when the viewer takes up the
            // command.
            v->chosen = page->selected_group;
            v->post(view_chosen, "MainWindow::selectframe->goview");
        }
        break;
    case 1021:
        if (v) v->post(view_movie, "MainWindow::movie->goview");
        break;
    case 1022:
        exportmovie();
        break;
    case 1023: {
        wxTextEntryDialog dialog(this, "Enter Delay in Milliseconds:", "Movie Frame Delay",
                                 wxString::Format("%d", frame_delay), wxOK | wxCANCEL | wxCENTRE);
        dialog.ShowModal();
        long value = 0;
        // ToLong fails unless the whole text is a number: "250" sets both delays to 250, while
        // "250ms" or an empty text changes neither.
        if (dialog.GetValue().ToLong(&value)) {
            frame_delay = (int)value;
            // The viewer has its own copy of the delay, so both are set; the window's copy fills
            // in the dialog next time.
            ViewThread::frame_delay = frame_delay;
        }
        break;
    }
    case 1024:
        // Writes the idle command straight over the current one instead of going through post.
        if (v) v->command = view_idle;
        break;
    default:
        break;
    }
}

// Asks every question before touching the viewer, so that backing out of either dialog leaves it
// as it was. The export itself is left to movie_export_to.
void MainWindow::exportmovie() {
    PageItem* item = current();
    ViewThread* v = item && item->type == job_view ? item->viewer : nullptr;
    if (!v || !item->view_page) return;
    PDEPanel* panel = item->view_page->plot_panel;
    // A negative index means that no pane is exploded; 0 is a valid pane.
    PlotPane* pane = panel && panel->exploded >= 0 ? panel->getplot(panel->exploded) : nullptr;
    if (!pane) {
        QuestionDialog::warning(this, nullptr,
                                "Explode a single plot pane\nbefore exporting a movie.", true);
        return;
    }
    ExportDialog dialog(this, "");
    if (dialog.ShowModal() <= 0) return;
    std::string base;
    // On success base holds the chosen file name, from which the names of the frames are made.
    if (!pane->exportfile(base, ExportDialog::settings.extension.c_str())) return;
    movie_export_to(base);
}

// Looks up the page, viewer and pane again instead of taking them from exportmovie, because it can
// be called by itself and its caller has run dialogs in between. Without an exploded pane it
// returns with nothing changed.
void MainWindow::movie_export_to(const std::string& base) {
    PageItem* item = current();
    ViewThread* v = item && item->type == job_view ? item->viewer : nullptr;
    PDEPanel* panel = v && item->view_page ? item->view_page->plot_panel : nullptr;
    PlotPane* pane = panel && panel->exploded >= 0 ? panel->getplot(panel->exploded) : nullptr;
    if (!pane) return;
    // The name, format, width and pen are filled in before the export flag and the command are
    // set, since the viewer needs them for each frame it exports.
    v->movie_base = base;
    v->movie_format = ExportDialog::settings.format;
    v->movie_width = ExportDialog::settings.width;
    v->movie_pen = ExportDialog::settings.pen;
    v->movie_start = GlobalData::elapsed_ms(0);
    v->movie_export = true;
    v->command = view_movie;
    // The frame now on display is exported here, before the viewer is woken to go on with the
    // movie.
    pane->exportplot(pane->exportname(base).c_str(), v->movie_format, v->movie_width, v->movie_pen);
    // Posted last, so that the viewer wakes only after its settings are complete and the current
    // frame has been exported.
    semaphore_post(&v->command_semaphore, "MainWindow::exportmovie");
}

void MainWindow::on_help(wxCommandEvent&) {
    hide_about_box();
    // The two parts are joined without a separator, so one of them has to supply it.
    const wxString path = wxString::FromUTF8(global_data.program_folder.c_str()) + help_file_name;
    if (!HelpViewerCall(nullptr, path))
        QuestionDialog::warning(this, "Error", "HtmlHelp Failed!", false);
}

void MainWindow::on_preferences(wxCommandEvent&) {
    hide_about_box();
    // Opens on the page that Preferences remembers, unlike on_font, which always asks for page 1.
    run_preferences(this, Preferences::remembered_page);
}

void MainWindow::on_about(wxCommandEvent&) {
    // The box is created elsewhere, and without one the command does nothing. Raise is needed for
    // a box that is already visible but covered by another window.
    if (auto* about = static_cast<wxWindow*>(global_data.about_box)) {
        about->Show();
        about->Raise();
        about->Refresh();
    }
}

void MainWindow::on_license(wxCommandEvent&) {
    hide_about_box();
    // Recorded only when Show_Eula reports acceptance; any other result leaves an earlier
    // agreement untouched.
    if (Show_Eula() && global_data.config) global_data.config->agreement = 1;
}

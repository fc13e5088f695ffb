/*
 * Builds the frame with its menus and vertical toolbar, then switches commands on and off through
 * the bit mask given to setbuttons. Opening either Stop menu runs showstopmenu, which takes the
 * selected job's close lock and sets the items to suit that job; closing it runs exitstopmenu,
 * which gives the lock back. Size and move events write the frame's geometry into the shared
 * Config, where the constructor looks for it. The command numbers tie menus, toolbar, setbuttons
 * and the event table together, so a number must be changed in all of them at once.
 */
#include "shell/MainWindow.h"

#include <wx/menu.h>
#include <wx/toolbar.h>

#include "dialogs/ProgramArt.h"
#include "editor/EditPage.h"
#include "job/PDEThread.h"
#include "problem/PDEData.h"
#include "runtime/Log.h"
#include "runtime/NamedMutex.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"
#include "shell/PageItem.h"
#include "shell/PageStack.h"

int MainWindow::last_mask = -1;
wxMenu* MainWindow::open_menu = nullptr;
int MainWindow::frame_delay = 500;

namespace {

// Recent files are counted from 1, so the first gets id 1401. The event table and openrecent rely
// on the same base of 1400.
constexpr int recent_base = 1400;

struct Tool {
    int id;
    ToolArt art;
    const char* tip;
    bool on;
};

// An id of 0 stands for a separator, and its other fields are ignored. The last field is only the
// state at start-up: setbuttons changes the tools that start disabled, while New, Open and Help
// stay enabled.
const Tool tool_table[] = {
    {1008, art_new, "New Script", true},    {1009, art_open, "Open Script", true},
    {1010, art_save, "Save Script", false}, {1014, art_print, "Print Script", false},
    {0, art_count, nullptr, false},         {1002, art_review, "Domain Review", false},
    {1001, art_run, "Run Script", false},   {1034, art_stop, "Stop...", false},
    {0, art_count, nullptr, false},         {1004, art_editor, "Show Editor", false},
    {1005, art_plots, "Show Plots", false}, {1035, art_help, "Help", true},
};

// A menu item with its tool's picture (the toolkit greys a disabled item's
// picture itself).
wxMenuItem* pictured(wxMenu* menu, int id, const char* label, ToolArt art) {
    // The picture is set before Append because some wxWidgets ports ignore a bitmap given to an
    // item that is already in a menu.
    auto* item = new wxMenuItem(menu, id, label);
    item->SetBitmap(tool_picture(art, false));
    return menu->Append(item);
}

} // namespace

MainWindow::MainWindow(int x, int y, int width, int height, const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
              "frame") {
    TRACE_FN("MainWindow");
    creator = (short)::thread_number();
    global_data.main_window = this;
    last_mask = -1; // the first mask a window gets always takes effect
    const Config* c = global_data.config;
    // Default placement, inset from the given area: 1920 x 1080 at (0,0) gives a window of 1860 x
    // 1010 at (30,30).
    int wx_ = x + 30, wy = y + 30, ww = width - 60, wh = height - 70;
    // A stored width of 100 or less counts as no stored geometry, and the defaults above then
    // stand. The four values are read before SetSize, since the size and move handlers overwrite
    // them.
    if (c && c->remember_window && c->window_width > 100) {
        wx_ = c->window_x;
        wy = c->window_y;
        ww = c->window_width;
        wh = c->window_height;
    }
    log_printf_thread(creator, "Create MAINWIN %d x %d @(%d,%d) (debug=%s)\n", ww, wh, wx_, wy,
                      "Off");
    SetSize(wx_, wy, ww, wh, wxSIZE_AUTO);
    SetIcon(frame_icon());

    menu_bar = new wxMenuBar;
    file_menu = new wxMenu;
    pictured(file_menu, 1008, "&New Script\tCtrl+N", art_new);
    pictured(file_menu, 1009, "&Open File\tCtrl+O", art_open);
    recent_menu = new wxMenu;
    buildrecentmenu(recent_menu);
    file_menu->AppendSubMenu(recent_menu, "Open &Recent");
    pictured(file_menu, 1010, "&Save Script\tCtrl+S", art_save);
    file_menu->Append(1011, "Save &As\tCtrl+Shift+S");
    file_menu->Append(1012, "Save Cop&y As\tCtrl+Shift+Y");
    file_menu->Append(1013, "&Close\tCtrl+W");
    file_menu->AppendSeparator();
    file_menu->Append(1014, "&Print Script...\tCtrl+P");
    file_menu->Append(wxID_PREVIEW, "Print Pre&view\tCtrl+Shift+P");
    file_menu->Append(wxID_PRINT_SETUP, "Print Set&up...");
    file_menu->AppendSeparator();
    import_menu = new wxMenu;
    import_menu->Append(1006, "&DXF 2d");
    import_menu->Append(1007, "&OBJ 3d");
    file_menu->AppendSubMenu(import_menu, "&Import");
    file_menu->Append(1025, "&View\tCtrl+Shift+V");
    file_menu->AppendSeparator();
    file_menu->Append(wxID_EXIT, "E&xit");
    // Bit 64 of the setbuttons mask enables the three print items, bit 128 the three save items
    // and bit 256 Close.
    for (int id : {1010, 1011, 1012, 1013, 1014, (int)wxID_PREVIEW, (int)wxID_PRINT_SETUP})
        file_menu->Enable(id, false);

    controls_menu = new wxMenu;
    pictured(controls_menu, 1002, "&Domain Review\tCtrl+D", art_review);
    pictured(controls_menu, 1001, "&Run Script\tCtrl+R", art_run);
    pictured(controls_menu, 1004, "Show &Editor\tCtrl+E", art_editor);
    pictured(controls_menu, 1005, "Show &Plots\tCtrl+L", art_plots);
    controls_menu->Append(1041, "Stop &Batch\tCtrl+B");
    for (int id : {1002, 1001, 1004, 1005, 1041})
        controls_menu->Enable(id, false);

    view_menu = new wxMenu;
    view_menu->Append(1016, "&Next Frame\tCtrl+Shift+N");
    view_menu->Append(1017, "&Back\tCtrl+Shift+B");
    view_menu->Append(1018, "&Restart\tCtrl+Shift+R");
    view_menu->Append(1019, "&Last Frame\tCtrl+Shift+L");
    view_menu->Append(1020, "Select &Frame\tCtrl+Shift+F");
    view_menu->AppendSeparator();
    view_menu->Append(1021, "&Movie\tCtrl+Shift+M");
    view_menu->Append(1022, "&Export Movie\tCtrl+Shift+E");
    view_menu->Append(1023, "Frame &Delay\tCtrl+Shift+D");
    view_menu->Append(1024, "&Stop Movie\tCtrl+Shift+S");
    view_menu->AppendSeparator();
    view_menu->Append(1025, "&View File\tCtrl+Shift+V");
    // Relies on the nine viewer ids being consecutive. View File, 1025, lies just outside the
    // range and stays enabled, as it needs no open view page.
    for (int id = 1016; id <= 1024; ++id)
        view_menu->Enable(id, false);

    help_menu = new wxMenu;
    auto* help_item = new wxMenuItem(help_menu, 1035, "&Help\tCtrl+H");
    help_item->SetBitmap(tool_picture(art_help, false));
    help_menu->Append(help_item);
    help_menu->Append(1037, "&Preferences\tCtrl+Shift+P");
    help_menu->AppendSeparator();
    help_menu->Append(1039, "Read &License Agreement");
    help_menu->Append(1038, "&About Morvane");

    menu_bar->Append(file_menu, "&File");
    menu_bar->Append(controls_menu, "&Controls");
    menu_bar->Append(view_menu, "&View");
    stop_menu = buildstopmenu();
    menu_bar->Append(stop_menu, "&Stop");
    edit_menu = buildeditmenu();
    menu_bar->Append(edit_menu, "&Edit");
    menu_bar->Append(help_menu, "&Help");
    // Positions are looked up by title, which FindMenu matches without the ampersand, so
    // reordering the Append calls above needs no change here. Inserting a menu after this point
    // would make them stale.
    stop_position = menu_bar->FindMenu("Stop");
    edit_position = menu_bar->FindMenu("Edit");
    view_position = menu_bar->FindMenu("View");
    SetMenuBar(menu_bar);
    // EnableTop may only be used once the menu bar is attached to a frame, so these calls follow
    // SetMenuBar.
    menu_bar->EnableTop(stop_position, false);
    menu_bar->EnableTop(edit_position, false);

    // A second copy is needed because a menu attached to a menu bar cannot also be used as a
    // popup. No menu bar owns this one, so the destructor deletes it.
    tool_stop_menu = buildstopmenu();

    tools = CreateToolBar(wxTB_VERTICAL | wxTB_FLAT, wxID_ANY, "toolbar");
    for (const Tool& t : tool_table) {
        if (!t.id) {
            tools->AddSeparator();
            continue;
        }
        const wxBitmap normal = tool_picture(t.art, false);
        // Help is never disabled, so its normal picture also fills the slot for the disabled one.
        tools->AddTool(t.id, "", normal, t.id == 1035 ? normal : tool_picture(t.art, true),
                       wxITEM_NORMAL, t.tip);
        if (!t.on) tools->EnableTool(t.id, false);
    }
    // Realize comes after the last AddTool, as tools added earlier may not show until it runs.
    tools->Realize();
}

MainWindow::~MainWindow() {
    delete tool_stop_menu;
    // Cleared only if it still points here, so that destroying one window does not unregister
    // another that has taken its place.
    if (global_data.main_window == this) global_data.main_window = nullptr;
}

// Each call makes a new menu, which belongs to the caller until a menu bar takes it. Ids 1026 to
// 1032 arrive at on_stop, 1033 at on_pause and 1041 at on_stopbatch.
wxMenu* MainWindow::buildstopmenu() {
    auto* m = new wxMenu;
    m->Append(1026, "Stop Now!");
    m->Append(1027, "Stop Solver");
    m->Append(1028, "Finish Modes");
    m->Append(1029, "Finish Iteration");
    m->Append(1030, "Finish Grid");
    m->Append(1031, "Finish Stage");
    m->Append(1032, "Finish Timestep");
    m->Append(1033, "Pause");
    m->Append(1041, "Stop Batch");
    return m;
}

wxMenu* MainWindow::buildeditmenu() {
    return EditPage::build_edit_menu();
}

// Each bit governs one group of commands, and a clear bit disables its group. A mask of 133 (1 + 4
// + 128) enables Run, Domain Review, Show Editor and the save items and turns the other groups
// off. A mask equal to the last one is skipped, so item states altered elsewhere stay until a
// different mask arrives.
void MainWindow::setbuttons(int mask) {
    if (mask != last_mask) {
        auto both = [&](int id, bool on) {
            menu_bar->Enable(id, on);
            if (tools->FindById(id)) tools->EnableTool(id, on);
        };
        const bool b0 = mask & 1, b1 = mask & 2, b2 = mask & 4, b3 = mask & 8, b4 = mask & 16,
                   b5 = mask & 32, b6 = mask & 64, b7 = mask & 128, b8 = mask & 256;
        both(1001, b0);
        both(1002, b0);
        menu_bar->EnableTop(stop_position, b1);
        tools->EnableTool(1034, b1);
        both(1004, b2);
        both(1005, b3);
        menu_bar->EnableTop(edit_position, b4);
        for (int id = 1016; id <= 1024; ++id)
            menu_bar->Enable(id, b5);
        both(1014, b6);
        menu_bar->Enable(wxID_PREVIEW, b6);
        menu_bar->Enable(wxID_PRINT_SETUP, b6);
        both(1010, b7);
        menu_bar->Enable(1011, b7);
        menu_bar->Enable(1012, b7);
        menu_bar->Enable(1013, b8);
        last_mask = mask;
    }
    menu_bar->Refresh();
}

// Only appends, so a menu that is being rebuilt must be emptied first. The event table handles ids
// up to 1420, which leaves room for 20 entries.
void MainWindow::buildrecentmenu(wxMenu* menu) {
    const Config* c = global_data.config;
    if (!c) return;
    for (int i = 1; i <= c->recent.length(); ++i)
        menu->Append(recent_base + i, wxString::FromUTF8(c->recent.recent(i).c_str()));
}

void MainWindow::addrecent(const char* path) {
    Config* c = global_data.config;
    if (!c || !path) return;
    c->recent.push(BString(path));
    // The number of old entries is taken from the menu, not from the list, whose length the push
    // may have changed. It is also read before the loop, because each Destroy lowers it: with
    // three entries, 1401 to 1403 are removed.
    const int n = (int)recent_menu->GetMenuItemCount();
    for (int id = recent_base + 1; id <= recent_base + n; ++id)
        if (recent_menu->FindItem(id)) recent_menu->Destroy(id);
    buildrecentmenu(recent_menu);
}

// Sets the items for the selected job and, on success, returns with that job's close lock still
// held. The lock stays held while the menu is open, until exitstopmenu releases it.
void MainWindow::showstopmenu(wxMenu* menu) {
    TraceEntry trace("MainWindow::showstopmenu", creator);
    PageStack* stack = page_stack();
    PageItem* item = stack ? stack->selected_item() : nullptr;
    PDEThread* t = item ? item->thread : nullptr;
    if (!t) return;
    // The job may hold its close lock while it waits for an answer of this
    // thread: the menu opens without it and leaves the items as they are.
    if (!t->close_lock.try_lock("MainWindow::buildstopmenu", creator)) return;
    // Recorded before the problem test, so that the lock is released on closing even when the next
    // line returns early.
    locked_job = t;
    if (!t->problem) return;
    const PDEData* pd = t->problem;
    const bool eigen = pd->eigenvalue, timed = pd->time_dependent;
    const int stages = pd->STAGES;
    for (int id : {1026, 1027, 1029, 1033})
        menu->Enable(id, true);
    // A time-dependent problem without eigenvalues and with STAGES at 3 gets Finish Stage and
    // Finish Timestep, but neither Finish Modes nor Finish Grid.
    menu->Enable(1028, eigen);
    menu->Enable(1030, !timed);
    menu->Enable(1031, stages > 1);
    menu->Enable(1032, timed);
    menu->Enable(1041, t->batch_script || t->batch_child);
}

// Unlocks the remembered job rather than the selected one, since the selection could differ by
// now. It does nothing if no lock was taken, and clearing the pointer prevents a second unlock.
void MainWindow::exitstopmenu() {
    if (!locked_job) return;
    locked_job->close_lock.unlock("MainWindow::exitstopmenu");
    locked_job = nullptr;
}

void MainWindow::menu_opened(wxMenuEvent& e) {
    open_menu = e.GetMenu();
    if (open_menu && (open_menu == stop_menu || open_menu == tool_stop_menu))
        showstopmenu(open_menu);
    e.Skip();
}

// Decides by the menu remembered in menu_opened, not by the one in the event.
void MainWindow::menu_closed(wxMenuEvent& e) {
    if (open_menu && (open_menu == stop_menu || open_menu == tool_stop_menu)) exitstopmenu();
    open_menu = nullptr;
    e.Skip();
}

// Updates the Config in memory only; nothing is written to disk here.
void MainWindow::store_geometry() {
    Config* c = global_data.config;
    if (!c) return;
    const wxSize s = GetSize();
    const wxPoint p = GetPosition();
    c->window_width = s.x;
    c->window_height = s.y;
    c->window_x = p.x;
    c->window_y = p.y;
}

void MainWindow::on_size(wxSizeEvent& e) {
    store_geometry();
    // Passing the event on lets wxFrame's own handler fit the client area to the new size.
    e.Skip();
}

void MainWindow::on_move(wxMoveEvent& e) {
    // Hidden, not destroyed, so on_about can show the same window again.
    if (auto* about = static_cast<wxWindow*>(global_data.about_box)) about->Hide();
    store_geometry();
    e.Skip();
}

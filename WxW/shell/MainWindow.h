// The program's top-level window: menus, the vertical toolbar, the recent
// files, the command-state masks, and the job notebook in its client area.
#pragma once

#include <string>

#include <wx/frame.h>

class wxMenu;
class wxMenuBar;
class wxToolBar;

class MainWindow : public wxFrame {
public:
    MainWindow(int x, int y, int width, int height, const wxString& title);
    ~MainWindow() override;

    int stop_position = -1, edit_position = -1, view_position = -1;
    short creator = 0;
    wxMenuBar* menu_bar = nullptr;
    wxMenu* recent_menu = nullptr;
    wxMenu* import_menu = nullptr;
    wxMenu* file_menu = nullptr;
    wxMenu* edit_menu = nullptr;
    wxMenu* stop_menu = nullptr;
    wxMenu* controls_menu = nullptr;
    wxMenu* view_menu = nullptr;
    wxMenu* help_menu = nullptr;
    wxMenu* tool_stop_menu = nullptr; // the toolbar's Stop menu, on no menu bar
    wxToolBar* tools = nullptr;

    // The last applied mask (-1: none yet) and the menu open now.
    static int last_mask;
    static wxMenu* open_menu;
    // The movie frame delay in milliseconds.
    static int frame_delay;

    void setbuttons(int mask);
    void addrecent(const char* path);
    void buildrecentmenu(wxMenu* menu);
    wxMenu* buildstopmenu();
    static wxMenu* buildeditmenu();
    void showstopmenu(wxMenu* menu);
    void exitstopmenu();

    // Export Movie after its questions: the frames of the exploded pane go to
    // base with their numbers.
    void movie_export_to(const std::string& base);

private:
    class PDEThread* locked_job = nullptr; // whose close lock the open Stop menu holds

    void menu_opened(wxMenuEvent&);
    void menu_closed(wxMenuEvent&);
    void on_close(wxCloseEvent&);
    void on_size(wxSizeEvent&);
    void on_move(wxMoveEvent&);
    void store_geometry();

    // Commands (MainWindowCommands.cpp).
    void exitbutton(wxCloseEvent&);
    void on_exit(wxCommandEvent&);
    void openrecent(wxCommandEvent&);
    void on_new(wxCommandEvent&);
    void on_open(wxCommandEvent&);
    void on_save(wxCommandEvent&);
    void on_saveas(wxCommandEvent&);
    void on_savecopy(wxCommandEvent&);
    void on_closefile(wxCommandEvent&);
    void on_print(wxCommandEvent&);
    void on_preview(wxCommandEvent&);
    void on_printsetup(wxCommandEvent&);
    void on_importdxf(wxCommandEvent&);
    void on_importobj(wxCommandEvent&);
    void on_view(wxCommandEvent&);
    void on_review(wxCommandEvent&);
    void on_run(wxCommandEvent&);
    void on_showeditor(wxCommandEvent&);
    void on_showplots(wxCommandEvent&);
    void on_stopbatch(wxCommandEvent&);
    void on_stoptool(wxCommandEvent&);
    void on_stop(wxCommandEvent&);
    void on_pause(wxCommandEvent&);
    void on_edit(wxCommandEvent&);
    void on_find(wxCommandEvent&);
    void on_font(wxCommandEvent&);
    void on_viewer(wxCommandEvent&);
    void exportmovie();
    void on_help(wxCommandEvent&);
    void on_preferences(wxCommandEvent&);
    void on_about(wxCommandEvent&);
    void on_license(wxCommandEvent&);

    wxDECLARE_EVENT_TABLE();
};

// Runs the preferences dialog modally on page (0 general, 1 font).
void run_preferences(wxWindow* parent, int page);

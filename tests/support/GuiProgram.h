// Test helper for the interactive program: runs the real application object
// (start-up, events, shutdown) in the test process on the test display, with
// a per-user folder of its own, and drives its windows with posted events.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "app/MorvaneApp.h"
#include "job/TaskList.h"
#include "settings/GlobalData.h"
#include "shell/MainWindow.h"
#include "shell/PageItem.h"
#include "shell/PageStack.h"

namespace gui_test {

namespace fs = std::filesystem;

inline MainWindow* frame() {
    return static_cast<MainWindow*>(global_data.main_window);
}

inline PageStack* stack() {
    return page_stack();
}

inline std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program's per-user folder of a test: XDG_DOCUMENTS_DIR points into a
// fresh folder below the build's temporary area.
inline fs::path fresh_home(const std::string& name) {
    fs::path home =
        fs::temp_directory_path() / ("morvane_gui_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "Documents");
    ::setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
    return home;
}

inline fs::path user_folder(const fs::path& home) {
    return home / "Documents" / "Morvane8user";
}

// The preferences file of a home with the agreement accepted, so that the
// start-up asks nothing.
inline void accept_agreement(const fs::path& home, const std::string& more = "") {
    fs::create_directories(user_folder(home));
    std::ofstream(user_folder(home) / "morvane8.ini") << "[EULA]\n" << more;
}

// How much longer a job takes under the sanitizers: the waits for a run's
// progress are stretched by it (ThreadSanitizer runs a job some ten times
// slower than the optimised build).
constexpr int slow_factor() {
#if defined(__SANITIZE_THREAD__)
    return 8;
#elif defined(__SANITIZE_ADDRESS__)
    return 4;
#else
    return 1;
#endif
}

// Runs the toolkit's events (and its idle processing, which pumps the task
// queue) until done() holds or the time is up (timeout_ms, stretched under the
// sanitizers); returns done().
inline bool pump_until(const std::function<bool()>& done, int timeout_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds((long long)timeout_ms * slow_factor());
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return done();
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        // A job waiting on a task is served at once, as the program's own loop does.
        if (task_list.count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline void pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() <= end) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        // A job waiting on a task is served at once, as the program's own loop does.
        if (task_list.count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Posts a menu or tool command to the main window, as a menu choice sends it.
inline void command(int id) {
    wxCommandEvent e(wxEVT_MENU, id);
    e.SetEventObject(frame());
    frame()->GetEventHandler()->ProcessEvent(e);
}

inline bool enabled(int id) {
    return frame()->GetMenuBar()->IsEnabled(id);
}

inline bool top_enabled(const char* title) {
    wxMenuBar* bar = frame()->GetMenuBar();
    return bar->IsEnabledTop(bar->FindMenu(title));
}

// The shown dialog whose title is `title` (any shown dialog for an empty title).
inline wxDialog* find_dialog(const wxString& title = "") {
    for (wxWindow* w : wxTopLevelWindows) {
        auto* d = dynamic_cast<wxDialog*>(w);
        if (d && d->IsShown() && (title.empty() || d->GetTitle() == title)) return d;
    }
    return nullptr;
}

// The static text of a dialog (its message).
inline wxString dialog_text(wxDialog* d) {
    wxString text;
    for (wxWindow* c : d->GetChildren())
        if (c->GetName() == "staticText") text += c->GetLabel();
    return text;
}

// Presses a dialog's button by a posted button event.
inline void press(wxDialog* d, int id) {
    wxWindow* b = d->FindWindow(id);
    ASSERT_NE(b, nullptr) << "no button " << id;
    wxCommandEvent e(wxEVT_BUTTON, id);
    e.SetEventObject(b);
    b->GetEventHandler()->AddPendingEvent(e);
}

// Answers modal dialogs while the code under test runs them: every 30 ms the
// first shown dialog that `answer` accepts is answered by it (it returns true
// when it acted).  Seen records every dialog title and message met.
class Answerer : public wxTimer {
public:
    explicit Answerer(std::function<bool(wxDialog*)> answer) : answer(std::move(answer)) {
        Start(30);
    }
    ~Answerer() override { Stop(); }
    void Notify() override {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* d = dynamic_cast<wxDialog*>(w);
            if (!d) continue;
            // A dialog answered carries a mark while it is shown; a new one, even
            // at the address of one that went, or the same one shown again, is
            // answered afresh.
            if (!d->IsShown()) {
                if (d->GetClientData() == &seen) d->SetClientData(nullptr);
                continue;
            }
            if (d->GetClientData() == &seen) continue;
            if (answer(d)) {
                seen.push_back((d->GetTitle() + "|" + dialog_text(d)).utf8_string());
                d->SetClientData(&seen);
                return;
            }
        }
    }
    std::vector<std::string> seen;

private:
    std::function<bool(wxDialog*)> answer;
};

// A screenshot of the window as the display shows it (ImageMagick's import of
// the window's rectangle of the root window).
inline wxImage screenshot(wxWindow* w, const fs::path& file) {
    pump(100);
    const wxRect r = w->GetScreenRect();
    const std::string cmd = "import -window root -crop " + std::to_string(r.width) + "x" +
                            std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
                            std::to_string(r.y) + " +repage '" + file.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    wxImage image;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    EXPECT_TRUE(image.LoadFile(file.string(), wxBITMAP_TYPE_PNG)) << file;
    return image;
}

// Share of the pixels in the rectangle whose colour is far from `ground`.
inline double ink_fraction(const wxImage& image, const wxRect& r, wxColour ground) {
    long ink = 0, all = 0;
    for (int y = std::max(0, r.y); y < std::min(image.GetHeight(), r.y + r.height); ++y)
        for (int x = std::max(0, r.x); x < std::min(image.GetWidth(), r.x + r.width); ++x) {
            const int d = std::abs(image.GetRed(x, y) - ground.Red()) +
                          std::abs(image.GetGreen(x, y) - ground.Green()) +
                          std::abs(image.GetBlue(x, y) - ground.Blue());
            ink += d > 90;
            ++all;
        }
    return all ? double(ink) / all : 0;
}

// The program running in this process.  start() runs the start-up with the
// arguments; finish() sends Exit, runs the main loop to its end and the
// shutdown, and returns the loop's result.
class Program {
public:
    Morvane* app = nullptr;
    bool init_ok = false;
    std::vector<std::string> args;

    // The answerer of the program's modal dialogs, made once the toolkit runs
    // (answer null: none).
    std::unique_ptr<Answerer> answerer;

    bool start(const std::vector<std::string>& a, std::function<bool(wxDialog*)> answer = nullptr) {
        args = {"Morvane8"};
        args.insert(args.end(), a.begin(), a.end());
        argv.clear();
        for (std::string& s : args)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        argc = (int)args.size();
        reset_switches();
        app = new Morvane;
        wxApp::SetInstance(app);
        entered = wxEntryStart(argc, argv.data());
        if (!entered) { // no display: the toolkit has deleted the app
            app = nullptr;
            return false;
        }
        wxSetAssertHandler(assert_fails);
        if (answer) answerer = std::make_unique<Answerer>(std::move(answer));
        init_ok = wxTheApp->CallOnInit();
        // The test pumps the events in place of the main loop, which marks the
        // program running (the notebook's tick paints the side panel only then).
        if (init_ok) global_data.running = 1;
        return init_ok;
    }

    int finish() {
        int loop = -1;
        if (!entered) return loop;
        if (init_ok) {
            command(wxID_EXIT);
            loop = wxTheApp->OnRun();
        }
        wxTheApp->OnExit();
        answerer.reset();
        wxEntryCleanup();
        app = nullptr;
        entered = false;
        return loop;
    }

private:
    int argc = 0;
    std::vector<char*> argv;
    bool entered = false;

    static void assert_fails(const wxString& file, int line, const wxString& func,
                             const wxString& cond, const wxString& msg) {
        ADD_FAILURE() << "toolkit assertion " << file << ":" << line << " " << func << ": " << cond
                      << " " << msg;
    }

    // The command line's switches start cleared in every start.
    static void reset_switches() {
        GlobalData& g = global_data;
        g.drawing = g.no_notice = g.file_named = g.run = g.view = false;
        g.end_if_missing = g.no_automesh = g.no_consolidate = g.no_preferences = false;
        g.parse_only = g.silent = g.tab_expand = false;
        g.thread_count = 0;
        g.menu_flag = false;
        g.running = 0;
    }
};

// A copy of a sample in a folder of the test's home.
inline fs::path sample_copy(const fs::path& home, const std::string& name,
                            const std::string& folder = "run") {
    fs::create_directories(home / folder);
    const fs::path to = home / folder / name;
    fs::copy_file(fs::path(MORVANE_SAMPLES) / name, to, fs::copy_options::overwrite_existing);
    return to;
}

} // namespace gui_test

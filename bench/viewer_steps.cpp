// Stepping the graphics-file viewer: a small transient run's file of 100 and
// more plot groups (written by the console program) opened as a view page in
// the real application object, then Next Frame through 100 groups, each shown
// in its panes before the next is asked for.  Groups per second, median of
// repeated passes.  Needs an X display (DISPLAY).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/app.h>

#include "app/MorvaneApp.h"
#include "bench/timing.h"
#include "job/TaskList.h"
#include "runtime/BlasThreads.h"
#include "settings/GlobalData.h"
#include "shell/MainWindow.h"
#include "shell/PageItem.h"
#include "shell/PageStack.h"
#include "views/ViewThread.h"

namespace fs = std::filesystem;

namespace {

void pump() {
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
    if (task_list.count == 0) usleep(200);
}

template <class F> bool pump_until(F done, double seconds) {
    const double end = bench::now() + seconds;
    while (!done()) {
        if (bench::now() > end) return false;
        pump();
    }
    return true;
}

} // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    limit_blas_threads();
    const fs::path home =
        fs::temp_directory_path() / ("morvane_bench_viewer_" + std::to_string(getpid()));
    fs::create_directories(home / "Documents" / "Morvane8user");
    setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
    std::ofstream(home / "Documents" / "Morvane8user" / "morvane8.ini") << "[EULA]\n";
    // A painted contour, a vector plot and an elevation at 150 times of a
    // heat flow on a coarse mesh.
    std::ofstream(home / "steps.pde") << "TITLE 'Viewer steps'\n"
                                         "SELECT NGRID = 6 REGRID = OFF\n"
                                         "VARIABLES temp\n"
                                         "DEFINITIONS k = 0.5\n"
                                         "INITIAL VALUES temp = 0\n"
                                         "EQUATIONS 2*dt(temp) = div(k*grad(temp))\n"
                                         "BOUNDARIES REGION 1\n"
                                         "    START(0,0) NATURAL(temp) = 0 LINE TO (1,0) TO (1,1)"
                                         " TO (0,1) VALUE(temp) = 1 LINE TO CLOSE\n"
                                         "TIME 0 TO 30\n"
                                         "PLOTS FOR T = 0.2 BY 0.2 TO ENDTIME\n"
                                         "    CONTOUR(temp) PAINTED\n"
                                         "    VECTOR(-k*grad(temp))\n"
                                         "    ELEVATION(temp) FROM (0,0.5) TO (1,0.5)\n"
                                         "END\n";
    const std::string cmd =
        "cd '" + home.string() + "' && '" MORVANE8N_PATH "' -S steps.pde > console.log 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "the console run failed (%s)\n", (home / "console.log").c_str());
        return 1;
    }
    const fs::path pg8 = home / "steps_output" / "steps.pg8";
    std::string a0 = "Morvane8";
    char* argv[] = {a0.data(), nullptr};
    int argc = 1;
    wxApp::SetInstance(new Morvane);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 1;
    global_data.running = 1;
    PageItem* item = page_stack()->GUIcreatejob(pg8.c_str(), job_view, false, false);
    ViewThread* v = item ? item->viewer : nullptr;
    if (!v || !pump_until([&] { return v->command == view_idle && v->current > 0; }, 60)) {
        std::fprintf(stderr, "the file did not open as a view\n");
        return 1;
    }
    const int groups = v->groups;
    std::printf("%s: %d groups\n", pg8.filename().c_str(), groups);
    if (groups < 101) return 1;
    v->frame_delay = 0;
    auto* frame = static_cast<MainWindow*>(global_data.main_window);
    auto step = [&](int id, int want) {
        wxCommandEvent e(wxEVT_MENU, id);
        e.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(e);
        pump_until([&] { return v->current == want && v->command == view_idle; }, 30);
        pump(); // the panes paint what the group drew
    };
    const bench::Stats s = bench::repeat(
        [&] {
            step(1018, 1); // Restart
            for (int g = 2; g <= 101; ++g)
                step(1016, g);
        },
        {5, 5, 0.05});
    std::printf("viewer, groups per second over 100 Next Frame steps (goal 30): %s\n",
                bench::text(s.rate(100), "%.1f").c_str());
    wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
    frame->GetEventHandler()->ProcessEvent(exit);
    wxTheApp->OnRun();
    wxTheApp->OnExit();
    wxEntryCleanup();
    fs::remove_all(home);
    return 0;
}

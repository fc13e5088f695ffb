// Start-up of the interactive program: milliseconds from the process start
// (the kernel's start time of this process) to the main window shown with the
// job page of a script, its job thread idle, and then to the end of Exit.
// Needs an X display (DISPLAY); runs the real application object in this
// process, as Morvane8 does, on a copy of samples/poisson_square.pde.
//   bench_startup [runs]   (each run is a process of its own: the program
//                           re-executes itself once per run)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <wx/app.h>

#include "app/MorvaneApp.h"
#include "job/PDEThread.h"
#include "runtime/BlasThreads.h"
#include "settings/GlobalData.h"
#include "shell/MainWindow.h"
#include "shell/PageItem.h"
#include "shell/PageStack.h"

namespace fs = std::filesystem;

namespace {

// Milliseconds since this process started (/proc/self/stat field 22, in clock ticks).
double since_process_start() {
    std::ifstream in("/proc/self/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string f;
    for (int i = 3; i <= 22; ++i)
        fields >> f;
    const double start_s = std::stod(f) / (double)sysconf(_SC_CLK_TCK);
    std::ifstream up("/proc/uptime");
    double uptime = 0;
    up >> uptime;
    return (uptime - start_s) * 1000.0;
}

bool shown_with_page() {
    auto* frame = static_cast<MainWindow*>(global_data.main_window);
    PageStack* stack = page_stack();
    if (!frame || !frame->IsShown() || !stack || stack->GetPageCount() != 1) return false;
    PageItem* item = stack->selected_item();
    return item && item->thread && item->thread->state == PDEIdle && item->code == 473;
}

int one_run() {
    const fs::path home =
        fs::temp_directory_path() / ("morvane_bench_startup_" + std::to_string(getpid()));
    fs::create_directories(home / "Documents" / "Morvane8user");
    setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
    std::ofstream(home / "Documents" / "Morvane8user" / "morvane8.ini") << "[EULA]\n";
    const fs::path script = home / "poisson_square.pde";
    fs::copy_file(MORVANE_SAMPLES "/poisson_square.pde", script);
    std::string a0 = "Morvane8", a1 = script.string();
    char* argv[] = {a0.data(), a1.data(), nullptr};
    int argc = 2;
    wxApp::SetInstance(new Morvane);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 1;
    while (!shown_with_page()) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
    }
    const double shown = since_process_start();
    wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
    static_cast<MainWindow*>(global_data.main_window)->GetEventHandler()->ProcessEvent(exit);
    const int loop = wxTheApp->OnRun();
    wxTheApp->OnExit();
    const double ended = since_process_start();
    wxEntryCleanup();
    fs::remove_all(home);
    std::printf("%.0f %.0f %d\n", shown, ended, loop);
    return loop;
}

} // namespace

int main(int argc, char** argv) {
    limit_blas_threads();
    if (argc > 1 && std::string(argv[1]) == "--once") return one_run();
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<double> shown, ended;
    for (int i = 0; i < runs; ++i) {
        const std::string cmd = std::string("'") + argv[0] + "' --once 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        double s = 0, e = 0;
        int code = -1;
        if (!p || std::fscanf(p, "%lf %lf %d", &s, &e, &code) != 3 || code != 0) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            if (p) pclose(p);
            return 1;
        }
        pclose(p);
        shown.push_back(s);
        ended.push_back(e);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("start-up, %d runs: main window with the script's page after %.0f ms (median; "
                "min %.0f, max %.0f); Exit done after %.0f ms\n",
                runs, median(shown), *std::min_element(shown.begin(), shown.end()),
                *std::max_element(shown.begin(), shown.end()), median(ended));
    return 0;
}

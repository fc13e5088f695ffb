/*
 * Drives the program from toolkit start to exit code. run_program calls OnInit, enters OnRun only
 * when that returned true, and calls OnExit in both cases, so the shutdown copes with a start-up
 * that stopped early. The stages share global_data, which holds the settings object, the windows
 * and the command-line switches. OnInit fills it in a fixed order: logs, settings, switches,
 * windows, and last the named file through open_named. OnExit takes the same things down, clearing
 * pointers as it goes.
 */
#include "app/MorvaneApp.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/display.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "dialogs/About.h"
#include "dialogs/EditorStyle.h"
#include "dialogs/ProgramFonts.h"
#include "dialogs/QuestionDialog.h"
#include "dialogs/ShowEula.h"
#include "fe/BasisTable.h"
#include "fe/QuadratureTable.h"
#include "runtime/Log.h"
#include "runtime/Platform.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"
#include "shell/MainWindow.h"
#include "shell/PageStack.h"
#include "dialogs/PrintData.h"
#include "shell/WxServices.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"

namespace {

// Null when the per-user log could not be opened; OnExit closes it only when it is set.
FILE* debug_log = nullptr;

// The error_code form makes a path that cannot be examined read as false instead of throwing.
bool exists(const std::string& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// The lengths must agree as well as the text, so ".pdex" does not pass for ".pde". The wanted
// extension includes its dot.
bool same_ext(const BString& ext, const char* want) {
    return ext.length == (int)std::strlen(want) && ext.icompare(want) == 0;
}

// The report of an exception out of the loop or the shutdown: the global log
// and an error box.
void report_caught(const char* where, const RTException* e) {
    std::string text;
    // A null e stands for an exception of some other type. It brings no message of its own, so the
    // text is built from the thread's trace, or an empty one when there is no context or trace.
    if (e) {
        text = std::string("Morvane::") + where +
               " Caught RTException: " + (e->message ? e->message : "") + "\n" +
               (e->traceback ? e->traceback : "") + "\n";
        log_printf("%s", text.c_str());
    } else {
        log_printf("Morvane::%s Caught exception!\n", where);
        ThreadContext* c = thread_context(0);
        const char* trace = c && c->trace ? c->trace->traceback10() : "";
        log_printf("%s", trace);
        text = std::string("Unknown exception in Morvane Main\n") + trace + "\n";
    }
    wxMessageBox(wxString::FromUTF8(text), "Error", wxOK | wxICON_ERROR);
}

} // namespace

bool Morvane::OnInit() {
    TRACE_FN("Morvane::OnInit");
    // The toolkit took the locale from the environment: numbers stay in the C form.
    std::setlocale(LC_NUMERIC, "C");
    thread_context(0)->storage_bytes = 0;
    set_log_time_base(clock_ms());
    install_window_services();

    char folder[4096];
    home_dir(folder, "Morvane8user", sizeof folder);
    global_data.user_folder.set(folder);
    const std::filesystem::path user(folder);
    debug_log = open_log_file((user / "Morvane8_debug.txt").string().c_str());
    // The thread log falls back to stdout, and the global log below falls back to the thread log,
    // so both have a destination even when neither file opens.
    thread_context(0)->log = debug_log ? debug_log : stdout;
    FILE* global = open_log_file((user / "M8console_debug.txt").string().c_str());
    set_log_file(global ? global : thread_context(0)->log, true);
    global_data.config = new Config();

    char prog[4096];
    program_dir(prog, sizeof prog);
    global_data.program_folder.set(prog);
    log_printf("%s\n%s\n", global_data.banner.c_str(), os_version_text());
    ColorNameTable::build_palette(palette, 7);
    install_fp_traps();
    set_precision_53();
    std::srand((unsigned)std::time(nullptr));
    // Discards 0 to 127 values after seeding: a first draw of 200 gives 200 & 127 = 72 discarded
    // draws.
    for (int r = std::rand() & 127; r > 0; r--)
        std::rand();
    QuadratureTable::build();
    BasisTable::build();
    // The hooks have to be in place before read_config, which passes the stored editor font
    // through them.
    EditorStyle::install_config_hooks();
    global_data.config->read_config();

    // The command line, before the windows: its switches decide how they show.
    std::vector<std::string> args;
    std::vector<const char*> argp;
    for (int i = 0; i < argc; ++i)
        args.push_back(wxString(argv[i]).utf8_string());
    // The pointers are taken only once args is complete. Growing the vector moves its strings,
    // which would leave earlier pointers dangling.
    for (const std::string& a : args)
        argp.push_back(a.c_str());
    BString named;
    global_data.get_params(named, (int)argp.size(), argp.data());

    const wxRect area = wxDisplay((unsigned)0).GetClientArea();
    auto* frame = new MainWindow(area.x, area.y, area.width, area.height, "Morvane8");
    auto* stack = new PageStack(frame);
    global_data.page_stack = stack;
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(stack, 1, wxEXPAND);
    frame->SetSizer(column);
    // A silent run leaves the main frame unshown; with end_if_missing it starts as an icon.
    if (!global_data.silent) {
        if (global_data.end_if_missing) frame->Iconize(true);
        frame->Show();
    }
    auto* about = new About(frame);
    global_data.about_box = about;
    // The About constructor shows the card by itself, so a start with end_if_missing has to hide
    // it explicitly.
    if (global_data.end_if_missing) {
        about->Hide();
    } else {
        about->Show();
        about->Raise();
    }
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxTIFFHandler);
    wxImage::AddHandler(new wxXPMHandler);
    print_data().create();
    program_fonts.build();
    if (!global_data.config->font_set) EditorStyle::set_default_font();
    // The agreement is asked for only while it is still zero and the run may show dialogs. An
    // acceptance is written at once, not left to the shutdown.
    if (!global_data.silent && !global_data.no_preferences && !global_data.config->agreement) {
        log_printf("call Show_Eula\n");
        global_data.config->agreement = Show_Eula() ? 1 : 0;
        if (global_data.config->agreement) global_data.config->write_config();
        about->Show();
        about->Raise();
    }
    set_precision_53();
    // Switches override the settings already read, so this has to follow read_config and
    // get_params. A thread count of zero keeps the configured one; a positive one is also saved
    // and so outlasts this run.
    if (global_data.no_consolidate) global_data.config->consolidate_output = 0;
    if (global_data.thread_count > 0) {
        global_data.config->threads = global_data.thread_count;
        global_data.config->write_config();
    }
    // The frame owns the drop target from here, also when the start-up ends now.
    frame->SetDropTarget(stack->drop_target);
    if (named.length || global_data.run || global_data.view) {
        // False passes up through OnInit, so the loop is skipped while OnExit still runs.
        if (!open_named(named.c_str())) return false;
    }
    started = true;
    return true;
}

// Completes the given name to a path and opens it in the way the switches ask for. A default
// extension is tried only when the path as given does not exist: with file_named set, "heat" given
// in /home/u becomes /home/u/heat, then /home/u/heat.pde.
bool Morvane::open_named(const char* given) {
    hide_about_box();
    PageStack* stack = page_stack();
    std::string path = given;
    BString f, n, e;
    BString(given).split_path(f, n, e, '/');
    if (f.empty()) {
        char cwd[4096];
        current_dir(cwd, sizeof cwd);
        std::string c = cwd;
        // Avoids a doubled slash when the current directory is the root: "/" and "heat" give
        // "/heat".
        if (c.empty() || c.back() != '/') c += '/';
        path = c + path;
    }
    // These go through the same handler as files dropped on the window, so existence is not
    // checked here.
    if (same_ext(e, ".obj") || same_ext(e, ".dxf")) {
        wxArrayString names;
        names.Add(wxString::FromUTF8(path));
        stack->OnDropFiles(10, 10, names);
        return true;
    }
    if (exists(path)) {
        // Clearing file_named sends an existing file of another type to the last branch below,
        // where the run switch has no effect.
        if (!same_ext(e, ".pde")) global_data.file_named = false;
    } else if (global_data.drawing) {
        if (!same_ext(e, ".dxf")) path += ".dxf";
    } else if (global_data.view) {
        if (BString::ifind(n.c_str(), ".pg") < 0 && BString::ifind(e.c_str(), ".pg") < 0)
            path += ".pg8";
    } else if (global_data.file_named && !same_ext(e, ".pde")) {
        path += ".pde";
    }
    if (exists(path)) {
        if (global_data.view) {
            stack->GUIcreatejob(path.c_str(), 2, false, false);
        } else if (global_data.file_named) {
            PageItem* item = stack->GUIcreatejob(path.c_str(), 1, false, false);
            if (global_data.run) stack->runjob(item, false);
        } else {
            stack->GUIcreatejob(path.c_str(), 3, false, false);
        }
        return true;
    }
    const std::string text = "File " + path + " Does not exist!";
    log_printf("ERROR: %s\n", text.c_str());
    QuestionDialog::halt(main_window(), "Error", text.c_str(), false);
    // After the message, an attended start goes on with an empty window; a silent or
    // end_if_missing start ends the program.
    return !(global_data.silent || global_data.end_if_missing);
}

int Morvane::OnRun() {
    TRACE_FN("Morvane::OnRun");
    global_data.running = 1;
    try {
        // The toolkit loop is entered again each time it returns while running is still set, so
        // leaving takes clearing that flag. An exception ends the loop for good, with exit code 1.
        while (global_data.running)
            wxApp::OnRun();
        return 0;
    } catch (RTException& e) {
        report_caught("OnRun", &e);
    } catch (...) {
        report_caught("OnRun", nullptr);
    }
    return 1;
}

int Morvane::OnExit() {
    TRACE_FN("Morvane::OnExit");
    int r = 0;
    try {
        print_data().release();
        // The settings are saved before they are deleted, and the pointer is then nulled because
        // window code tests it for null.
        if (global_data.config) global_data.config->write_config();
        delete global_data.config;
        global_data.config = nullptr;
        log_printf("Final WMEM=%d\n", working_set_kib());
        // The card is a child of the main frame, which deletes its children. It therefore has to
        // go first, or this pointer would dangle.
        if (auto* about = static_cast<About*>(global_data.about_box)) {
            global_data.about_box = nullptr;
            delete about;
        }
        if (auto* frame = static_cast<MainWindow*>(global_data.main_window)) {
            // The page stack is a child of the frame and is destroyed with it, so its pointer is
            // dropped beforehand.
            global_data.page_stack = nullptr;
            delete frame;
        }
        global_data.main_window = nullptr;
        BasisTable::release();
        if (debug_log) {
            // The thread's log is redirected before the file closes, so later messages do not go
            // to a closed stream.
            thread_context(0)->log = stdout;
            std::fclose(debug_log);
            debug_log = nullptr;
        }
    } catch (RTException& e) {
        report_caught("OnExit", &e);
        r = 1;
    } catch (...) {
        report_caught("OnExit", nullptr);
        r = 1;
    }
    // Outside the try block, so these last steps also run after a caught exception.
    remove_window_services();
    wxApp::OnExit();
    return r;
}

int run_program(int argc, char** argv) {
    if (!wxEntryStart(argc, argv)) return 1;
    // Stays 1 unless the main loop is reached and returns its own result.
    int code = 1;
    // A start-up that ended the program has still made windows and settings:
    // the shutdown takes them down in both cases.
    if (wxTheApp->CallOnInit()) code = wxTheApp->OnRun();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return code;
}

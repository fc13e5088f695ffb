// BATCH scripts (a list of scripts to run one after the other) and the
// BOUNDARIES IMPORT forms.
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "objimport/OBJData.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "script/ScriptActions.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace {

bool readable(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

JobRecord* job_of(PDEParserData& d) {
    return d.pde ? d.pde->job : nullptr;
}

// BATCH: an empty list, a delay of 1.
void batch_head(PDEParserData& d, PDEValue& head) {
    JobRecord* job = job_of(d);
    if (!job) ScriptActions::no_problem(head.position, "BATCH");
    job->batch_list = BStringVector();
    job->batch_delay = 1;
    job->batch_aborted = 0;
    d.batch_line = 2;
    ui_services().report(d.pde->side_panel, 1, "Check File:", "", false);
    ui_services().report(d.pde->side_panel, d.batch_line, "", "", false);
    d.batch_folder = d.problem ? d.problem->folder : std::string();
}

// A name of the list, with its folders written with '/' ('\' is read as '/').
void batch_script(PDEParserData& d, PDEValue& name) {
    if (name.kind != ScriptGrammar::PDE_string && name.symbol)
        script_error(&name.position, "Batch file name must be a string");
    JobRecord* job = job_of(d);
    if (!job) ScriptActions::no_problem(name.position, "BATCH");
    std::string text = name.text.c_str();
    for (char& c : text)
        if (c == '\\') c = '/';
    job->batch_list.append(text.c_str());
}

// The last name of the list becomes the path of its script: its extension is .pde,
// found under the batch folder or else as written; a script found in neither place is
// dropped once the user was told.
void check_last(PDEParserData& d) {
    TRACE_FN("PDEParserActions::batch_check");
    d.batch_pending = false;
    JobRecord* job = job_of(d);
    if (!job || job->batch_list.length == 0) return;
    const int last = job->batch_list.length;
    std::string entry = job->batch_list[last].c_str();
    const size_t slash = entry.find_last_of('/');
    const size_t dot = entry.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) entry.erase(dot);
    entry += ".pde";
    ui_services().report(d.pde->side_panel, d.batch_line, "", entry.c_str(), false);
    const bool absolute = std::filesystem::path(entry).is_absolute();
    const std::string under = absolute ? entry : d.batch_folder + entry;
    if (readable(under)) {
        job->batch_list[last].set(under.c_str());
    } else if (readable(entry)) {
        job->batch_list[last].set(entry.c_str());
    } else {
        job->batch_list.remove(last);
        const std::string message = "Missing File:\n" + entry;
        Dialog::pause_quit(d.pde->name.c_str(), message.c_str());
    }
}

// DELAY = n, in the list or in a SELECT: whole seconds, at least 1.
void delay(PDEParserData& d, PDEValue& value) {
    const double v = d.constize(value);
    const int n = v >= 1 && v < 2e9 ? (int)v : 1;
    if (d.pde) d.pde->batch_delay = n;
    if (JobRecord* job = job_of(d)) job->batch_delay = n;
}

void batch_end(PDEParserData& d, PDEValue& at) {
    JobRecord* job = job_of(d);
    if (!job) ScriptActions::no_problem(at.position, "BATCH");
    job->batch_script = 1;
    d.batch_pending = true;
}

// BOUNDARIES IMPORT OBJ "file": the surface mesh's file, as named or beside the
// script, read into the problem's import record.
void import_obj(PDEParserData& d, PDEValue& head, PDEValue& file) {
    TRACE_FN("PDEParserActions::import_obj");
    if (!d.pde) ScriptActions::no_problem(head.position, "BOUNDARIES IMPORT OBJ");
    PDEData& p = *d.pde;
    if (ScriptActions::problem_dimension(d) != 3)
        script_error(&head.position, "BOUNDARIES IMPORT OBJ needs a three-dimensional problem "
                                     "(COORDINATES CARTESIAN3)");
    auto* record = new OBJData(&p);
    p.surface_mesh = make_owned(record);
    p.AUTOMESH = 0;
    const std::string name = file.text.c_str();
    std::string path = name;
    if (!readable(path) && d.problem && !std::filesystem::path(name).is_absolute() &&
        readable(d.problem->folder + name))
        path = d.problem->folder + name;
    if (!record->read_obj(path.c_str(), head.position)) {
        p.obj_import = 0;
        d.boundaries_seen = false;
        const std::string text = "Error reading OBJ file : " + name + "\n" + record->error;
        warning_message("Read Error", text.c_str());
        return;
    }
    p.obj_path = path;
    p.obj_import = 1;
    p.REJECT_FACELINK = 0;
    d.boundaries_seen = true;
}

} // namespace

bool ScriptActions::batch_import(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::batch_head: // BATCH
        batch_head(d, a.at(1));
        return true;
    case act::batch_script: // a name of the list
        batch_script(d, a.at(1));
        return true;
    case act::batch_name:      // the list and a name
    case act::batch_next_name: // the list, a comma and a name
        check_last(d);
        return true;
    case act::delay: // DELAY = n
        delay(d, a.at(3));
        return true;
    case act::batch_end: // the list ends
        batch_end(d, a.at(2));
        return true;
    case act::import_obj: // BOUNDARIES IMPORT OBJ "file"
        import_obj(d, a.at(1), a.at(4));
        return true;
    case act::import_file: // BOUNDARIES IMPORT FILE "file"
        Dialog::askok("BOUNDARIES IMPORT", "ImportFile not implemented");
        return true;
    default:
        return false;
    }
}

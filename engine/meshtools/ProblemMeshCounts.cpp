// The problem's counts of its computational mesh (0 without a mesh) and what
// reads them: the grid-step log line and the graphics file's group record.
// They live here, above the mesh, since the problem's room may not read it.
#include <cstdio>

#include "canvas/Drawing.h"
#include "containers/BString.h"
#include "meshtools/PlotRecordFile.h"
#include "mesh/CompMesh.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "text/BFile.h"

int PDEData::mesh_nodes() const {
    return mesh ? mesh->nnodes : 0;
}

int PDEData::mesh_cells() const {
    return mesh ? mesh->ncells : 0;
}

int PDEData::mesh_unknowns() const {
    return mesh ? mesh->meshdof : 0;
}

void PDEData::log_gridstep() {
    TRACE_FN("PDEData::log_gridstep");
    BString rms, max;
    rms.set(BString().format_double(rms_error));
    max.set(BString().format_double(max_error));
    ThreadContext* c = thread_context(thread_number);
    snprintf(c->text, ThreadContext::text_size,
             "GRID %d Nodes=%d Cells=%d DOF=%d RMS ERR=%s MAX ERR=%s MEM(KiB)=%d\n", regrid_count,
             mesh_nodes(), mesh_cells(), mesh_unknowns(), rms.c_str(), max.c_str(),
             job ? job->memory_kib(false) : 0);
    log(c->text);
    progress_dot();
}

void PDEData::put_group(int plot_records) {
    TRACE_FN("PDEData::put_group");
    if (!graphics) Exec_Error("PDEData::put_group: the run has no graphics file");
    BFile& f = *graphics;
    f.write_int(mesh_nodes());
    f.write_int(mesh_cells());
    f.write_double(rms_error);
    f.write_double(problem_time);
    f.write_int(cycle_count);
    f.write_int((int32_t)(uint32_t)(job ? (uint64_t)job->last_wall_shown.load() : 0));
    f.write_short((uint16_t)(STAGES > 0 ? stage : 0));
    f.write_short((uint16_t)regrid_count);
    f.write_short((uint16_t)plot_records);
    f.write_short(0);
    f.commit(); // the run's file replaces the previous run's from its first group on
}

void write_plot_record(BFile& f, int slot, int number, int mode, int sequence, const char* title,
                       int kind_count, int kind, Drawing& drawing) {
    f.write_short((uint16_t)slot);
    f.write_short((uint16_t)number);
    f.write_short((uint16_t)mode);
    f.write_short((uint16_t)sequence);
    f.write_cstring(title ? title : "");
    f.write_short((uint16_t)kind_count);
    if (kind_count > 0) f.write_short((uint16_t)kind);
    drawing.writeplot(&f, slot);
}

void PDEData::put_picture(Drawing& drawing, const char* title) {
    TRACE_FN("PDEData::put_picture");
    // A group of no nodes would end the file's groups for its readers.
    if (!graphics || mesh_nodes() <= 0) return;
    put_group(1);
    write_plot_record(*graphics, 1, 1, 0, 1, title, 0, 0, drawing);
    graphics->write_short(0);
    graphics->flush();
}

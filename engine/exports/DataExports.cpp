/*
 * Writes the files of export items: do_plot prepares an item and run_writer hands it to the writer
 * its kind selects, with the restart, transfer and VTK writers defined here. The transfer and VTK
 * writers work by callback: the file writer asks for field f at a point, and the callback places
 * the evaluator there and evaluates the item's expression for the cell's region. Fields count from
 * 0, expressions from 1. A missing mesh raises an Exec_Error, whereas a failed write is logged on
 * the item's thread and passed to the problem's output_failed.
 */
#include "exports/DataExports.h"

#include "fe/CellPoint.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "exports/GridExports.h"
#include "exports/PlotDomainMesh.h"
#include "exports/PointValues.h"
#include "exports/TableExport.h"
#include "exports/TextExport.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotKinds.h"
#include "plots/PlotMesh.h"
#include "plots/VtkWriter.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"
#include "transfer/RestartFile.h"
#include "transfer/TransferWriter.h"
#include "trees/Tree.h"

namespace DataExports {

namespace {

// A kind without a case writes nothing and raises no error. The vtk and vtklin kinds share one
// writer and differ here only in the extra trace entry.
void run_writer(Plot& item, Evaluator& e) {
    switch (item.kind) {
    case plot_kind::cdf:
        GridExports::cdf_export(item, e);
        break;
    case plot_kind::tecplot:
        GridExports::tecp_export(item, e);
        break;
    case plot_kind::table:
        TableExport::table_export(item, e);
        break;
    case plot_kind::transfer:
        transfer_export(item, e);
        break;
    case plot_kind::vtk: {
        TRACE_FN("DataExport::vtk_export");
        vtklin_export(item, e);
        break;
    }
    case plot_kind::vtklin:
        vtklin_export(item, e);
        break;
    default:
        break;
    }
}

} // namespace

void restart_export(Plot& item) {
    TRACE_FN("DataExport::restart_transfer");
    PDEData& pd = *item.problem;
    if (!pd.mesh) Exec_Error("RESTART export: the problem has no computational mesh");
    const std::string stem = pd.output_folder() + pd.name.c_str();
    std::string error, path;
    bool written;
    // Each mode gets its own file, so path holds a * and serves only the failure messages below. A
    // negative result means failure; zero counts as written.
    if (pd.eigenvalue) {
        path = stem + "_mode*_restart.xfr";
        written = restart_modes(pd, stem, error) >= 0;
    } else {
        // Successive outputs are numbered; the automatic restart file keeps the plain name.
        path = stem + "_restart_" + std::to_string((int)item.sequence) + ".xfr";
        written = restart_transfer(pd, path, error);
    }
    if (!written) {
        char text[4200];
        std::snprintf(text, sizeof text, "Can't Open TRANSFER Output File %s\n", path.c_str());
        thread_log_line(item.thread, text);
        pd.output_failed(error.empty() ? "File " + path + " could not be written" : error);
    }
}

void transfer_export(Plot& item, Evaluator& e) {
    TRACE_FN("DataExport::transfer_export");
    PDEData& pd = *item.problem;
    if (!pd.mesh) Exec_Error("TRANSFER export: the problem has no computational mesh");
    CompMesh& m = *pd.mesh;
    if (item.base) PlotDomainMesh::get_zoombox(*item.base, e);
    const std::string path = TextExport::print_file_name(item, ".xfr", item.base == nullptr,
                                                         TextExport::number_in_name, item.sequence);
    // The status must go back to clear_report, which runs before the result is tested so that a
    // failed write clears the report too.
    const int status = TextExport::report_filename(item);
    TransferContent ct = problem_content(pd);
    ct.format = item.transfer_version;
    ct.spcutoff = pd.SPCUTOFF;
    ct.header_lines = TextExport::header_lines(item, 0);
    const int n = item.expressions.length();
    for (int k = 1; k <= n; k++)
        ct.variables.push_back({item.legends[k].c_str(), true, 0});
    // Serves field f at a point of cell c in region r: f 0 reads expression 1. The evaluator must
    // be placed first, as eval_root works at the point it stands on. The struct holds references
    // to this call's objects and must not outlive them.
    struct Source : TransferFieldSource {
        Plot& item;
        CompMesh& m;
        Evaluator& e;
        Source(Plot& i, CompMesh& mesh, Evaluator& ev) : item(i), m(mesh), e(ev) {}
        double value(int f, CellPoint& pt, int c, int r) override {
            PointValues::place(m, e, c, pt.position);
            return e.eval_root(PointValues::expression(item, f + 1, r));
        }
    } source(item, m, e);
    std::string error;
    const bool written = TransferWriter::transfer_export(path, ct, m, &source, error);
    TextExport::clear_report(item, status);
    if (!written) {
        char text[4200];
        std::snprintf(text, sizeof text, "Can't Open TRANSFER Output File %s\n", path.c_str());
        thread_log_line(item.thread, text);
        pd.output_failed(error.empty() ? "File " + path + " could not be written" : error);
    }
}

void do_plot(Plot& item, bool record, Evaluator* e1, Evaluator* e2) {
    TRACE_FN("DataExport::do_plot");
    PDEData& pd = *item.problem;
    if (item.kind == plot_kind::restart) {
        // Restart items skip plot_setup and need no evaluator. The number is raised before the
        // file name is built from it, so outside an eigenvalue run an item at 0 writes
        // _restart_1.xfr.
        item.sequence += 1;
        restart_export(item);
        pd.test_interrupt(e1 ? e1->thread : pd.thread_number);
        return;
    }
    if (item.kind >= plot_kind::cdf && item.kind <= plot_kind::vtklin) {
        if (!e1) Exec_Error("DataExport::do_plot: no evaluator");
        item.plot_setup(record, e1, e2);
        run_writer(item, *e1);
    }
    pd.test_interrupt(e1 ? e1->thread : pd.thread_number);
}

void vtklin_export(Plot& item, Evaluator& e) {
    TRACE_FN("DataExport::vtklin_export");
    PDEData& pd = *item.problem;
    if (!pd.mesh) Exec_Error("VTK export: the problem has no computational mesh");
    if (!item.base) Exec_Error("No Pbase!");
    CompMesh& m = *pd.mesh;
    PlotDomainMesh::WorkMesh work(*item.base, m);
    PlotMesh* p = &work.mesh();
    char line[160];
    std::snprintf(line, sizeof line, "VTKLIN_EXPORT %s nodespercell=%d\n", m.ubasis->name,
                  p->dim + 1);
    thread_log_line(item.thread, line);
    const std::string path = TextExport::print_file_name(item, ".vtk", item.merge != 0,
                                                         TextExport::number_in_name, item.sequence);
    const int status = TextExport::report_filename(item);
    VtkOptions o;
    o.version = global_data.name_version.c_str();
    o.script = TextExport::script_file(pd);
    o.title = pd.title.c_str();
    o.cutoff = pd.SPCUTOFF;
    o.materials = pd.domain ? pd.domain->material_count : 0;
    if (pd.domain) {
        const Bounds& b = pd.domain->tol.bounds;
        // The scale is the longest side of the bounding box: extents 2, 5 and 0 give 5. The
        // negated test replaces a zero scale, and a NaN, by 1.
        o.size_scale = std::max({b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z});
        if (!(o.size_scale > 0)) o.size_scale = 1;
    }
    // Merged output 1 starts the file and outputs from 2 on are added to it; without merge nothing
    // is appended.
    o.append = item.sequence > 1 && item.merge;
    std::vector<VtkField> fields;
    const int n = item.expressions.length();
    std::vector<bool> vector(size_t(n + 1), false);
    for (int k = 1; k <= n; k++) {
        // The class comes from the expression of region 1 and fixes the field as scalar or vector
        // for the whole mesh, whichever region a cell lies in.
        const Tree* t = PointValues::expression(item, k, 1);
        vector[(size_t)k] = pd.VTK_VECTORS && t &&
                            (t->value_class == (uint8_t)ValueClass::Vector ||
                             t->value_class == (uint8_t)ValueClass::Point);
        fields.push_back({item.legends[k].c_str(), vector[(size_t)k]});
    }
    std::string error;
    // Here c and node belong to the plot mesh. REFCELL leads to the computational cell, whose
    // region selects the expression; REFPOS gives the position to evaluate at. A scalar field
    // fills out[0] alone.
    const auto value = [&](int f, int node, int c, double out[3]) {
        const int source = p->REFCELL[c];
        PointValues::place(m, e, source, p->REFPOS[node]);
        const Tree* t = PointValues::expression(item, f + 1, m.cellreg[source]);
        if (vector[(size_t)f + 1]) {
            DPoint3 v;
            e.eval_vec_root(t, v);
            out[0] = v.x, out[1] = v.y, out[2] = v.z;
        } else {
            out[0] = e.eval_root(t);
        }
    };
    const bool written = write_vtk(path, *p, o, fields, value, &error);
    TextExport::clear_report(item, status);
    if (!written) {
        thread_log_line(item.thread, "Can't Open VTK Output File\n");
        pd.output_failed(error);
    }
}

} // namespace DataExports

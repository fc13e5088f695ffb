/*
 * Writes the values of an export item's expressions into netCDF or TecPlot files. cdf_export opens
 * a file at an item's first output and leaves the writer in the item, so later calls add records
 * through it, whereas tecp_export builds a linear mesh copy and writes its output in one call.
 * Both hand the writer a callback that places the evaluator in a computational cell and evaluates
 * one expression there. close_cdf_files ends the open netCDF files, and CdfCarrier moves their
 * writers from one problem's items to another's, matched by position in the export list.
 */
#include "exports/GridExports.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "domain/Domain.h"
#include "domain/Region.h"
#include "evaluation/Evaluator.h"
#include "exports/PlotDomainMesh.h"
#include "exports/PointValues.h"
#include "exports/TextExport.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotKinds.h"
#include "plots/NetcdfWriter.h"
#include "plots/PlotMesh.h"
#include "plots/TecplotWriter.h"
#include "problem/PDEData.h"
#include "symbolic/CoordinateMetric.h"
#include "runtime/ExecError.h"
#include "runtime/RTException.h"
#include "runtime/TraceStack.h"

namespace GridExports {

namespace {

DataExport& item_of(Plot& item) {
    auto* d = dynamic_cast<DataExport*>(&item);
    if (!d) Exec_Error("An export item that is not a data export");
    return *d;
}

// The item holds its writer as an untyped pointer, so this function, stored beside it, restores
// the type for the delete.
void delete_cdf(void* w) {
    delete static_cast<CdfExport*>(w);
}

// The record dimension's name: the time variable, "Stage" or "Mode"; empty for none.
std::string record_name(const PDEData& pd) {
    if (pd.time_dependent) {
        const char* t = pd.coordinate_name(4);
        return t && *t ? t : "t";
    }
    if (pd.STAGES > 1) return "Stage";
    if (pd.eigenvalue) return "Mode";
    return "";
}

// The tests must stay in the order of record_name, or the values would not belong to the named
// record dimension: a staged eigenvalue problem is recorded by stage, not by mode.
double record_value(const PDEData& pd) {
    if (pd.time_dependent) return pd.problem_time;
    if (pd.STAGES > 1) return pd.stage;
    return pd.current_mode;
}

} // namespace

void cdf_export(Plot& plot, Evaluator& e) {
    TRACE_FN("DataExport::cdf_export");
    DataExport& item = item_of(plot);
    PDEData& pd = *item.problem;
    if (!pd.mesh) Exec_Error("CDF export: the problem has no computational mesh");
    if (!item.base) Exec_Error("No Pbase!");
    CompMesh& m = *pd.mesh;
    PlotBase& base = *item.base;
    m.finder.build_finder(m, "cdf_export");
    // The window and grid are evaluated only when the file is opened; later records reuse them,
    // even if the ZOOM expressions would now give other values.
    if (!item.writer) {
        // get_zoombox has to run first, since export_box reads the box it fills in.
        PlotDomainMesh::get_zoombox(base, e);
        double box[6];
        PlotDomainMesh::export_box(base, box);
        const int dim = pd.dimension > 0 ? pd.dimension : m.dim;
        if (dim == 3 && (base.cut || base.surface > 0)) Exec_Error("UNDER CONSTRUCTION");
        CdfGrid grid;
        grid.dim = dim;
        grid.low = {box[0], box[1], box[2]};
        grid.high = {box[3], box[4], box[5]};
        // The x count falls back to CDFGRID and then to 101, and the other axes fall back to the x
        // count: points of 50, 0 and 20 give 50 by 50 by 20, and all zero with no CDFGRID gives
        // 101 on each axis.
        const int nx = base.points[0] > 0 ? base.points[0] : pd.CDFGRID > 0 ? pd.CDFGRID : 101;
        grid.count[0] = nx;
        grid.count[1] = base.points[1] > 0 ? base.points[1] : nx;
        grid.count[2] = base.points[2] > 0 ? base.points[2] : nx;
        CdfOptions o;
        o.title = pd.title.c_str();
        for (int k = 0; k < 3; k++)
            if (const char* c = pd.coordinate_name(k + 1); c && *c) o.coords[k] = c;
        o.record = record_name(pd);
        o.doubles = pd.CDFDOUBLE != 0;
        o.poll = [&pd] { pd.test_interrupt(pd.thread_number); };
        std::vector<CdfField> fields;
        for (int k = 1; k <= item.expressions.length(); k++)
            fields.push_back({item.legends[k].c_str()});
        // The sequence is fixed at 1, where tecp_export passes the item's own, because one file
        // takes the records of successive outputs.
        const std::string path =
            TextExport::print_file_name(item, ".cdf", true, TextExport::number_in_name, 1);
        auto* w = new CdfExport();
        // On failure the item's writer stays null, so the next output of the item tries to open
        // the file again. The writer is deleted only after its error texts have been used.
        if (!w->open(path, o, grid, fields)) {
            thread_log_line(item.thread, (w->error() + " " + path + "\n").c_str());
            pd.output_failed("File " + path + " cannot be created: " + w->reason());
            delete w;
            return;
        }
        item.writer = w;
        item.writer_deleter = delete_cdf;
        // The item's counts are replaced by those of the writer's grid, so the defaults chosen
        // above are now explicit.
        for (int k = 0; k < 3; k++)
            base.points[k] = w->grid().count[k];
    }
    auto& w = *static_cast<CdfExport*>(item.writer);
    // Set again at each output because the callback refers to the problem: a writer carried to
    // another stage would otherwise still poll the problem it was opened for.
    w.set_poll([&pd] { pd.test_interrupt(pd.thread_number); });
    const int status = TextExport::report_filename(item);
    bool written = false;
    try {
        written = w.write(record_value(pd), [&](int f, const DPoint3& p, double& out) {
            // A point in no cell, with the finder's fallback off, returns false and leaves the
            // output value unset.
            const int c = PointValues::locate(m, e, p, 0.01, false);
            if (c <= 0) return false;
            PointValues::place(m, e, c, p);
            // The writer counts fields from 0, the item's expressions from 1.
            out = e.eval_root(PointValues::expression(item, f + 1, m.cellreg[c]));
            return true;
        });
    } catch (const RTException& x) {
        // Only system errors become a lost output; anything else, such as an error from evaluating
        // an expression, goes on to the caller.
        if (x.category != sys_err) throw;
        // The file keeps the outputs written before; no more are written to it.
        TextExport::clear_report(item, status);
        // The path is read from the writer here, before drop_writer gives the writer up.
        pd.output_failed(TextExport::write_failure(w.path(), x));
        w.abandon();
        item.drop_writer();
        return;
    }
    TextExport::clear_report(item, status);
    if (!written) pd.output_failed("File " + w.path() + " could not be written: " + w.error());
}

void tecp_export(Plot& item, Evaluator& e) {
    TRACE_FN("DataExport::tecp_export");
    PDEData& pd = *item.problem;
    if (!pd.mesh) Exec_Error("TECPLOT export: the problem has no computational mesh");
    if (!item.base) Exec_Error("No Pbase!");
    CompMesh& m = *pd.mesh;
    // Must outlive the write: its destructor deletes the mesh that p and the value callback refer
    // to.
    PlotDomainMesh::WorkMesh work(*item.base, m);
    PlotMesh& p = work.mesh();
    const bool acu = item.acumesh != 0;
    const std::string path = TextExport::print_file_name(
        item, acu ? ".acu" : ".tec", item.merge != 0, TextExport::number_in_name, item.sequence);
    const int status = TextExport::report_filename(item);
    const Domain* d = pd.domain.get();
    TecOptions o;
    o.title = pd.title.c_str();
    for (int k = 0; k < 3; k++)
        if (const char* c = pd.coordinate_name(k + 1); c && *c) o.coords[k] = c;
    o.materials = pd.domain ? pd.domain->material_count : 0;
    // With merge, the first output starts the file and those from sequence 2 on are appended to
    // it; without merge nothing is appended.
    o.append = item.sequence > 1 && item.merge;
    o.time_dependent = pd.time_dependent != 0;
    o.time = pd.problem_time;
    // AcuMesh files carry the boundary-face tags unless SURFTAGS is off.
    o.surftags = acu && pd.SURFTAGS != 0;
    // Axisymmetric: the radius (y for code 5, x for code 6) is raised to the
    // domain's tolerance where the fields are evaluated.
    const int code = pd.metric ? pd.metric->code : 0;
    o.radius_axis = code == 5 ? 2 : code == 6 ? 1 : 0;
    o.tolerance = d ? d->tol.effective : 0;
    // A region number outside the domain's list, or a missing domain, gives an empty name instead
    // of an indexing error.
    o.region_name = [d](int r) -> std::string {
        const Region* region = d && r >= 1 && r <= d->regions.count ? d->regions[r] : nullptr;
        return region && !region->name.empty() ? region->name.c_str() : "";
    };
    o.poll = [&pd] { pd.test_interrupt(pd.thread_number); };
    std::vector<TecField> fields;
    for (int k = 1; k <= item.expressions.length(); k++)
        fields.push_back({item.legends[k].c_str()});
    std::string error;
    const bool written = write_tecplot(
        path, p, o, fields,
        [&](int f, int, int c, const DPoint3& at) {
            // The cell number is that of the linear copy, so REFCELL leads back to the
            // computational cell, where the solution is evaluated and the region is looked up.
            const int source = p.REFCELL[c];
            PointValues::place(m, e, source, at);
            return e.eval_root(PointValues::expression(item, f + 1, m.cellreg[source]));
        },
        &error);
    TextExport::clear_report(item, status);
    if (!written) {
        const std::string text =
            std::string("Can't Open ") + (acu ? "AcuMesh" : "TecPlot") + " Output File\n";
        thread_log_line(item.thread, text.c_str());
        pd.output_failed(error);
    }
}

void close_cdf_files(PDEData& pd) {
    TRACE_FN("DataExport::close_cdf_files");
    if (!pd.plots) return;
    for (int i = 1; i <= pd.export_list.length(); i++) {
        auto* d = dynamic_cast<DataExport*>((*pd.plots)[pd.export_list[i]]);
        // Replicas are skipped because they write through their source item's writer, which is
        // closed when the loop reaches the source.
        if (!d || d->kind != plot_kind::cdf || d->source || !d->writer) continue;
        auto* w = static_cast<CdfExport*>(d->writer);
        try {
            w->close();
        } catch (const RTException& x) {
            // A system error while closing one file is recorded as a lost output and the loop goes
            // on to the other files; other exceptions end it.
            if (x.category != sys_err) throw;
            pd.output_failed(TextExport::write_failure(w->path(), x));
        }
        d->drop_writer();
    }
}

namespace {

// The range test matters for give, where a position saved from one problem may lie beyond the
// export list of the next.
DataExport* open_cdf_item(PDEData& pd, int i) {
    if (!pd.plots || i < 1 || i > pd.export_list.length()) return nullptr;
    auto* d = dynamic_cast<DataExport*>((*pd.plots)[pd.export_list[i]]);
    return d && d->kind == plot_kind::cdf && !d->source ? d : nullptr;
}

} // namespace

void CdfCarrier::take(PDEData& pd) {
    TRACE_FN("DataExport::carry_cdf_files");
    // Files left over from an earlier take are closed first, so the list holds the writers of one
    // problem only.
    close();
    for (int i = 1; i <= pd.export_list.length(); i++) {
        DataExport* d = open_cdf_item(pd, i);
        if (!d || !d->writer) continue;
        files.push_back({i, d->writer, d->writer_deleter});
        // Ownership passes to the carrier; clearing both pointers keeps the item from deleting a
        // writer that is still in use.
        d->writer = nullptr;
        d->writer_deleter = nullptr;
    }
}

void CdfCarrier::give(PDEData& pd) {
    TRACE_FN("DataExport::carry_cdf_files");
    std::vector<File> left;
    // An item that already has a writer keeps it, and the carried file counts as left over. With
    // files from positions 2 and 5 and a new list of four items, the file of position 5 is closed.
    for (const File& f : files) {
        DataExport* d = open_cdf_item(pd, f.item);
        if (d && !d->writer) {
            d->writer = f.writer;
            d->writer_deleter = f.deleter;
        } else {
            left.push_back(f);
        }
    }
    files.swap(left);
    close();
}

void CdfCarrier::close() {
    for (const File& f : files)
        if (f.writer && f.deleter) f.deleter(f.writer);
    files.clear();
}

} // namespace GridExports

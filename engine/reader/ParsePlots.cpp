// The store's plot services: registering plots, exports and histories with their
// domains and schedules, and filling their expressions, labels, REPORT items and AT
// points.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "analysis/Formulas.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotKinds.h"
#include "plotrecords/PlotTimes.h"
#include "problem/PDEData.h"
#include "reader/PDEParserData.h"
#include "runtime/TraceStack.h"
#include "trees/IDRecord.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace {

// The child is linked in, not copied, so the new node takes it over. A caller that wraps one
// operand twice passes a copy for one of the two.
Tree* unary(int code, Tree* child, const TextLoc& at) {
    Tree* t = new Tree(code, at);
    t->slot(1) = child;
    return t;
}

// The first node of the code in the tree (pre-order), or null.
Tree* find_node(Tree* t, int code) {
    if (!t || t->op == op::realval || t->op == op::subref) return nullptr;
    if (t->op == code) return t;
    for (int k = 1; k <= t->arity; ++k)
        if (Tree* f = find_node(t->child(k), code)) return f;
    return nullptr;
}

bool is_zero(const Tree* t) {
    return !t || t->op == op::realzero || (t->op == op::realval && t->value() == 0);
}

// Edge-distance nodes take the plot's path name when their record has none.
void name_edge_distance(FitList& fits, const Tree* t, const char* name) {
    if (!t || t->op == op::realval || t->op == op::subref) return;
    if (t->op == op::Edgedistop && t->index >= 1 && t->index <= fits.count()) {
        FitRecord& r = fits.record(t->index);
        if (r.selector_names.empty() || r.selector_names[0].empty())
            r.selector_names = {name ? name : ""};
    }
    for (int k = 1; k <= t->arity; ++k)
        name_edge_distance(fits, t->child(k), name);
}

BString joined(const char* a, const char* b, const char* c = "") {
    return BString((std::string(a) + b + c).c_str());
}

} // namespace

BString PDEParserData::source_text(const PDEValue& v) {
    TextLoc at = v.position;
    return at.text();
}

// An entry in the current selectors wins over the problem's value. The result stays a double:
// callers cast it to int for a grid size and compare it with zero for a switch.
double PDEParserData::plot_setting(const char* name, double problem_value) const {
    auto it = selectors.settings.find(name);
    return it == selectors.settings.end() ? problem_value : it->second;
}

// Files the plot under the next number and enters that number in the lists that later find the
// plot. It clears vs_count, plot_trees and plot_labels, so it must run before anything is gathered
// there for this plot.
int PDEParserData::list_plot(Plot* plot, const TextLoc& at, bool is_export) {
    TRACE_FN("PDEParserData::list_plot");
    PDEData& pd = problem_object();
    if (!pd.plots) pd.plots = make_owned(new PlotList());
    // Plot numbers are 16-bit in the plot records and the lists that index them.
    if (pd.plots->count >= max_plots) {
        // The plot is in no list yet, so it is freed here, and current_plot must not go on
        // pointing at it.
        delete plot;
        if (current_plot == plot) current_plot = nullptr;
        script_error(&at, "Too many plots (more than %d)", max_plots);
    }
    const int n = pd.plots->push(plot);
    plot->number = (int16_t)n;
    plot->position = at;
    vs_count = 0;
    plot_trees.clear(true);
    plot_labels.resize(0, 0);
    // Entries are indexed by the plot number itself, so number 7 needs a size of 8.
    if (pd.plot_entries.size() < (size_t)n + 1) pd.plot_entries.resize((size_t)n + 1);
    PlotEntry& entry = pd.plot_entries[(size_t)n];
    entry.kind = plot->kind;
    entry.mode = plot->mode;
    if (is_export) {
        // number counts through all plots, while kind_number is the place in the plot's own list:
        // exports, monitors or plots.
        plot->kind_number = (int16_t)pd.export_list.push((uint16_t)n);
    } else {
        plot->monitor = plot_section == 1 ? 1 : 0;
        NVector& list = plot->monitor ? pd.monitors_list : pd.plots_list;
        plot->kind_number = (int16_t)list.push((uint16_t)n);
        if (problem && problem->interactive && n >= 2000)
            script_error(&at, "Too many plot panes.\nTry using non-GUI version Morvane8n.");
    }
    // In a time-dependent problem a plot belongs to the schedule record that is current;
    // current_time 0 means none is open. Monitors go into the same list as plots, apart from
    // exports.
    if (time_dependent) {
        if (current_time == 0 || !pd.plot_times) script_error(&at, "No Plot Time Specified");
        PlotTime& t = (*pd.plot_times)[current_time];
        (is_export ? t.exports : t.plots).push((uint16_t)n);
    }
    return n;
}

// A history is first filed as an ordinary plot or monitor. The number from there is repeated in
// the history list and, for axis 'S', in the stage history list, so one number serves in them all.
int PDEParserData::list_history(HistoryPlot* plot, const TextLoc& at) {
    TRACE_FN("PDEParserData::list_history");
    const int n = list_plot(plot, at, false);
    PDEData& pd = problem_object();
    pd.history_list.push((uint16_t)n);
    if (plot->axis == 'S') pd.stage_history_list.push((uint16_t)n);
    return n;
}

// The list of bases owns the new one; current_base and the plot's base merely point to it. Calls
// that fill in the base, such as flatplot, work on current_base and so must come after this.
PlotBase* PDEParserData::new_plotbase(int grid_count, const TextLoc& at, int field_values) {
    TRACE_FN("PDEParserData::new_plotbase");
    PDEData& pd = problem_object();
    if (!pd.plot_bases) pd.plot_bases = make_owned(new PlotBaseList());
    PlotBase* b = pd.plot_bases->push(&pd);
    b->pbinit(grid_count, field_values, at);
    current_base = b;
    if (current_plot) current_plot->base = b;
    return b;
}

int PDEParserData::new_plottime() {
    TRACE_FN("PDEParserData::new_plottime");
    PDEData& pd = problem_object();
    if (!pd.plot_times) pd.plot_times = make_owned(new PlotTimeList());
    current_time = pd.plot_times->add(plot_section == 1);
    return current_time;
}

void PDEParserData::add_plot_time(double t, const TextLoc& at) {
    PDEData& pd = problem_object();
    if (current_time == 0 || !pd.plot_times) new_plottime();
    PlotTime& r = (*pd.plot_times)[current_time];
    if (r.cycles != 0) script_error(&at, "Mixed Plot Time Forms");
    r.times.push(t);
    if (t > pd.latest_plot_time) pd.latest_plot_time = t;
}

// The label becomes both the first title and the first legend. Further arguments from
// list_plot_arg add legends but no titles.
void PDEParserData::start_plotlist(Tree* tree, const BString& label) {
    Plot& p = *current_plot;
    p.expressions.clear(true);
    p.expressions.create(0, 5);
    p.expressions.push(tree);
    p.titles.create(0, 5);
    p.titles.append(label);
    p.legends.create(0, 5);
    p.legends.append(label);
}

void PDEParserData::start_2d_plot(PDEValue& keyword, PDEValue& argument) {
    TRACE_FN("PDEParserData::start_2d_plot");
    const BString label = source_text(argument);
    Tree* t = argument.tree;
    // The tree is taken out of the parse value, so from here this function must pass it on or free
    // it.
    argument.tree = nullptr;
    Tree *first = t, *second = nullptr;
    switch ((ValueClass)value_class(t)) {
    case ValueClass::Complex:
        // The copy is made before t goes into the second node, so the two parts own separate
        // operands.
        first = unary(op::realpart, Tree::copy(t), t->loc);
        second = unary(op::imagpart, t, t->loc);
        break;
    case ValueClass::Vector:
        // A literal vector whose third component is not a literal zero is refused even in a
        // two-dimensional problem: (a, b, 0) passes, (a, b, c) does not.
        if (ScriptActions::problem_dimension(*this) == 3 ||
            (t->op == op::vector && !is_zero(t->child(3)))) {
            Tree::free_tree(&t);
            script_error(&argument.position, "Scalar or two-component Vector Argument Required");
        }
        first = unary(op::vxcomp, Tree::copy(t), t->loc);
        second = unary(op::vycomp, t, t->loc);
        break;
    default:
        break;
    }
    plot2d_spec(first, second, label, keyword.position);
}

void PDEParserData::plot2d_spec(Tree* first, Tree* second, const BString& label,
                                const TextLoc& at) {
    TRACE_FN("PDEParserData::plot2d_spec");
    PDEData& pd = problem_object();
    Plot& p = *current_plot;
    const int grid = p.kind == plot_kind::contour
                         ? (int)plot_setting("CONTOURGRID", pd.CONTOURGRID)
                         : (int)plot_setting("SURFACEGRID", pd.SURFACEGRID);
    new_plotbase(grid, at, 1);
    if (plot_setting("PLOTINTEGRATE", pd.PLOTINTEGRATE) != 0) p.integrate = 1;
    start_plotlist(first, label);
    if (second) p.expressions.push(second);
    if ((ValueClass)value_class(first) == ValueClass::Matrix) {
        if (second && (ValueClass)value_class(second) != ValueClass::Matrix)
            script_error(&at, "Incompatible Plot functions");
        p.matrix_plot = 1;
        current_base->matrix = 1;
    }
}

// Takes over the tree and adds one or more expressions with a legend for each: two for a complex
// value, one per dimension for a vector, one per member for an array whose members are known.
// Anything else is added whole.
void PDEParserData::list_plot_arg(Tree* t, const BString& label, const TextLoc& at) {
    TRACE_FN("PDEParserData::list_plot_arg");
    Plot& p = *current_plot;
    PDEData& pd = problem_object();
    auto add = [&](Tree* tree, const BString& text) {
        p.expressions.push(tree);
        p.legends.append(text);
    };
    const ValueClass vc = (ValueClass)value_class(t);
    if (vc == ValueClass::Complex) {
        add(unary(op::realpart, Tree::copy(t), t->loc), joined("Re(", label.c_str(), ")"));
        add(unary(op::imagpart, t, t->loc), joined("Im(", label.c_str(), ")"));
        return;
    }
    if (vc == ValueClass::Vector) {
        const int dim = ScriptActions::problem_dimension(*this);
        static const char* const fallback[4] = {"", "X", "Y", "Z"};
        for (int k = 1; k <= dim; ++k) {
            Tree* c = unary(component_ops[k], Tree::copy(t), t->loc);
            value_class(c);
            const char* name = pd.coordinate_name(k);
            // With coordinates named R and Z the label v gives v.R and v.Z; a coordinate without a
            // name falls back to X, Y or Z.
            add(c, joined(label.c_str(), ".", *name ? name : fallback[k]));
        }
        const bool vtk = p.kind == plot_kind::vtk || p.kind == plot_kind::vtklin;
        if (vtk && plot_setting("VTK_VECTORS", pd.VTK_VECTORS) != 0)
            add(t, label);
        else
            Tree::free_tree(&t);
        return;
    }
    if (vc == ValueClass::Array) {
        Tree* ref = find_node(t, op::varrayref);
        if (!ref) ref = find_node(t, op::garrayref);
        if (ref && ref->payload_high() >= 1) {
            const int code = ref->op == op::varrayref ? op::varble : op::globalvar;
            // Members have consecutive numbers from first: index 4 with 3 members gives 4, 5 and
            // 6, labelled (1), (2) and (3).
            const int first = ref->index, members = ref->payload_high();
            for (int i = 1; i <= members; ++i) {
                // The last member uses t itself, so nothing is left to free; t must stay unchanged
                // until then because the copies are made from it.
                Tree* member = i == members ? t : Tree::copy(t);
                Tree* r = find_node(member, ref->op);
                const int v = first + i - 1;
                IDRecord* symbol = pd.variables.valid(v)
                                       ? static_cast<IDRecord*>(pd.variables[v].symbol)
                                       : nullptr;
                r->set_op_index(code, v);
                r->kids[0] = nullptr;
                r->symbol = symbol;
                // The stored class was that of the whole array; 0 drops it so that it does not
                // stick to a single member.
                member->value_class = 0;
                char index[16];
                std::snprintf(index, sizeof index, "(%d)", i);
                add(member, joined(label.c_str(), index));
            }
            return;
        }
        if (find_node(t, op::arrayref)) {
            if (vs_count >= 2) {
                Tree::free_tree(&t);
                script_error(&at, "Too Many VS Clauses");
            }
            p.array_flag = 1;
            if (current_base) current_base->array = 1;
        }
    }
    if (formulas && find_node(t, op::Edgedistop))
        name_edge_distance(formulas->fits, t, path_name.c_str());
    add(t, label);
}

int PDEParserData::repstr(BString& text, bool take, bool strip) {
    Plot& p = *current_plot;
    p.reports.emplace_back();
    ReportItem& r = p.reports.back();
    const int n = text.length;
    // The first and last characters go: (abc) has length 5 and keeps the 3 characters from the
    // second on, while () gives an empty name.
    if (strip && n > 1 && text.c_str()[0] == '(' && text.c_str()[n - 1] == ')') {
        std::string inner(text.c_str() + 1, (size_t)n - 2);
        r.name.set(inner.c_str());
        if (take) text.set("");
    } else if (take) {
        r.name = std::move(text);
    } else {
        r.name = text;
    }
    return (int)p.reports.size();
}

// Label, code and tree are pushed together, so the same position in the three lists belongs to one
// point. The returned length is the number of the new point, counted from 1.
int PDEParserData::nextat(PDEValue& point) {
    Plot& p = *current_plot;
    p.at_labels.append(source_text(point));
    p.at_codes.push((uint16_t)point.integer);
    p.at_trees.push(point.tree);
    point.tree = nullptr;
    return p.at_trees.length();
}

// Describes the plane z = 0, with the normal along z and the plot's axes along x and y.
void PDEParserData::flatplot() {
    PlotBase& b = *current_base;
    b.normal[0] = b.normal[1] = 0;
    b.normal[2] = 1;
    b.offset = 0;
    b.axes[0][0] = 1, b.axes[0][1] = 0, b.axes[0][2] = 0;
    b.axes[1][0] = 0, b.axes[1][1] = 1, b.axes[1][2] = 0;
}

// Returns true when the name is no picture format, leaving the value untouched, and false when the
// format was set. Case is ignored, and a repeated format overwrites its earlier size and value.
bool PDEParserData::exportmods(const BString& name, PDEValue& value, PDEValue* flag) {
    static const struct {
        const char* name;
        int format;
    } names[] = {{"PNG", Plot::png},   {"SVG", Plot::svg}, {"JPG", Plot::jpeg},
                 {"JPEG", Plot::jpeg}, {"EMF", Plot::emf}, {"EPS", Plot::eps}};
    for (const auto& n : names) {
        if (name.icompare(n.name) != 0) continue;
        PictureExport& e = current_plot->pictures[n.format];
        e.size = (int16_t)constize(value);
        e.value = flag ? (int16_t)constize(*flag) : (int16_t)1;
        return false;
    }
    return true;
}

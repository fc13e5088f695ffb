// The qualifiers written after a plot: named switches and values, localisations
// (ON ...), windows, ranges, views, levels and point counts; and the problem's
// default view in SELECT.
#include <cstdio>
#include <cstring>
#include <string>

#include "analysis/Formulas.h"
#include "analysis/ProblemContext.h"
#include "domain/Domain.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotKinds.h"
#include "problem/PDEData.h"
#include "script/ScriptActions.h"
#include "symbolic/Modifier.h"
#include "trees/IDRecord.h"
#include "trees/NodeBuild.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace {

using namespace ScriptActions;

// Returns the plot that qualifiers apply to. The section heads clear current_plot, so a qualifier
// written before the first plot of a section ends here with an error. script_error must not
// return, since the pointer is dereferenced next.
Plot& plot_of(PDEParserData& d, const TextLoc& at) {
    if (!d.current_plot) script_error(&at, "A plot qualifier without a plot");
    return *d.current_plot;
}

// A plot can be current without a base, because new_plot clears current_base until the statement
// creates its own. Qualifiers that restrict or sample the domain come through here before they
// write.
PlotBase& base_of(PDEParserData& d, const TextLoc& at) {
    if (!d.current_base) script_error(&at, "This plot qualifier needs a plot domain");
    return *d.current_base;
}

// Name and number lookups need the domain to exist. The clause's position is passed along so that
// the message points at the script.
Domain& domain_of(PDEParserData& d, const TextLoc& at) {
    if (!d.domain) no_problem(at, "A plot localisation");
    return *d.domain;
}

// An angle in degrees (a RADIANS value converted).
double degrees(PDEParserData& d, PDEValue& v) {
    d.angle_convert(v, tree_degrees, tree_degrees);
    return d.constize(v);
}

// The log bits of LOG for the plot's kind.
int log_value_bits(const Plot& p) {
    // The value is the second axis of an elevation or history (bit 2) and the third axis of the
    // other kinds (bit 4).
    return p.kind == plot_kind::elevation || p.kind == plot_kind::history ? 2 : 4;
}

// A named switch; false when the name is none.
bool plot_switch(Plot& p, const char* n) {
    struct Bits {
        const char* name;
        int bits;
    };
    // Bit 1 is the first axis, 2 the second and 4 the third, so LOGLINLOG is 1 + 4 = 5. LOGLOG
    // sets all three, like LOGLOGLOG. LOG and LINLOG are absent because their bits depend on the
    // plot's kind; the chain below handles them through log_value_bits.
    static const Bits logs[] = {{"LINLIN", 0},    {"LINLINLIN", 0}, {"LOGLIN", 1},
                                {"LOGLINLIN", 1}, {"LOGLOG", 7},    {"LOGLOGLOG", 7},
                                {"LINLINLOG", 4}, {"LINLOGLIN", 2}, {"LINLOGLOG", 6},
                                {"LOGLINLOG", 5}, {"LOGLOGLIN", 3}};
    auto is = [n](const char* name) { return std::strcmp(n, name) == 0; };
    for (const Bits& b : logs)
        if (is(b.name)) {
            p.log_bits = (uint8_t)b.bits;
            return true;
        }
    static const struct {
        const char* name;
        int format;
    } pictures[] = {{"EMF", Plot::emf}, {"EPS", Plot::eps},   {"SVG", Plot::svg},
                    {"PNG", Plot::png}, {"JPEG", Plot::jpeg}, {"JPG", Plot::jpeg}};
    // Naming a format gives its picture a nonzero size of 2048. JPEG and JPG share one slot, so
    // writing both has the effect of one.
    for (const auto& f : pictures)
        if (is(f.name)) {
            p.pictures[f.format].size = 2048;
            return true;
        }
    const bool mesh_kind =
        p.kind == plot_kind::mesh2d || p.kind == plot_kind::mesh3d || p.kind == plot_kind::glmesh;
    // Plain INTEGRATE leaves volume as it stands, for example as the elevation head set it. The
    // AREA, LINE, SURF and VOL forms further down set both flags.
    if (is("INTEGRATE"))
        p.integrate = 1;
    else if (is("MONO") || is("GRAY"))
        p.style.set_palette_kind(PlotStyle::grey_ramp);
    else if (is("BLACK"))
        p.style.set_palette_kind(PlotStyle::two_greys);
    else if (is("MESH"))
        p.mesh = 1;
    else if (is("NORM"))
        p.norm = 1;
    else if (is("DROPOUT"))
        p.dropout = 1;
    else if (is("LABELNODES"))
        p.label_nodes = 1;
    else if (is("LABELCELLS"))
        p.label_cells = 1;
    else if (is("NOTIPS"))
        p.notips = 1;
    else if (is("PAINTED") || is("PAINT"))
        p.paint = 1;
    else if (is("NOLINES"))
        p.nolines = 1;
    else if (is("NOPAINT"))
        p.paint = 0;
    else if (is("STAGES"))
        p.stages = 1;
    else if (is("PAINTREGIONS") || is("PAINTMATERIALS")) {
        // Other kinds accept these two words without any effect, as the function still returns
        // true.
        if (mesh_kind) {
            // Both words turn painting on and differ in this flag alone, so the one written last
            // decides. The base, when there is one, gets the same value as the plot.
            const uint8_t by_region = is("PAINTREGIONS") ? 1 : 0;
            p.paint = 1;
            p.paint_regions = by_region;
            if (p.base) p.base->paint_regions = by_region;
        }
    } else if (is("MERGE"))
        p.merge = 1;
    else if (is("NOHEADER"))
        p.noheader = 1;
    else if (is("NOMERGE"))
        p.merge = 0;
    else if (is("NOMINMAX"))
        p.show_extremes = 0;
    else if (is("NOTAGS"))
        p.notags = 1;
    else if (is("AREA_INTEGRATE") || is("LINE_INTEGRATE"))
        p.integrate = 1, p.volume = 0;
    else if (is("SURF_INTEGRATE") || is("VOL_INTEGRATE"))
        p.integrate = 1, p.volume = 1;
    else if (is("LOG") || is("LINLOG"))
        p.log_bits = (uint8_t)log_value_bits(p);
    else if (is("TRACE") || is("TRACES"))
        p.trace = 1;
    else if (is("FLUX_SPACING"))
        p.flux_spacing = 1;
    else
        return false;
    return true;
}

// The title line of an ON REGION or ON LAYER list: the words, then names and numbers.
void selection_text(PDEParserData& d, Plot& p, const char* text) {
    // Without a valid title index the text starts a new line, whose index is remembered so that
    // the next item is added to it.
    if (d.selection_title < 1 || d.selection_title > p.titles.length) {
        p.titles.append(text);
        d.selection_title = p.titles.length;
        return;
    }
    BString& t = p.titles[d.selection_title];
    // The heading ends in a space, so the first item follows it directly and later ones get a
    // comma: "ON REGIONS " becomes "ON REGIONS 1" and then "ON REGIONS 1,2". The length test comes
    // first because the last character is read.
    if (t.length > 0 && t.c_str()[t.length - 1] != ' ') t.append(",");
    t.append(text);
}

// The name an identifier entry stands for.
const char* ident(const PDEValue& v) {
    return v.symbol ? v.symbol->name.c_str() : v.text.c_str();
}

// The cast drops any fraction, so 2.9 counts as 2. It checks no range; callers that use the result
// as an index test it themselves.
int whole_number(PDEParserData& d, PDEValue& v) {
    return (int)d.constize(v);
}

// ON REGION n or "name".
void on_region(PDEParserData& d, ActionArgs& a, bool by_name) {
    PDEValue& v = a.at(2);
    const TextLoc at = v.position;
    Plot& p = plot_of(d, at);
    PlotBase& b = base_of(d, at);
    Domain& dom = domain_of(d, at);
    int r = 0;
    BString text;
    if (by_name) {
        r = dom.find_region_name(v.text.c_str());
        if (r == 0) script_error(&at, "Unknown REGION name.");
        text = v.text;
    } else {
        // Read before the value is reduced to a constant, so the title shows what the script
        // wrote.
        text = PDEParserData::source_text(v);
        const int n = whole_number(d, v);
        // The number in the script is a tag that the domain maps to a region index, and the two
        // may differ. The test below is on the index, because it is used to read dom.regions.
        r = dom.find_region_tag(n);
        if (r < 1 || r > dom.regions.count) script_error(&at, "Bad REGION number.");
    }
    // The counterpart of the test in the FROM ... TO action, for the case where FROM was written
    // first.
    if (b.from_to) script_error(&at, "FROM and ON are mutually exclusive");
    // The search keeps the list free of duplicates: ON REGIONS 1, 1 stores the region once.
    if (!b.regions.find((uint16_t)r)) b.regions.push((uint16_t)r);
    const DRect3& box = dom.regions[r]->box;
    // Copied as raw doubles, so the order matters: the three minima first, then the three maxima.
    const double extent[6] = {box.xmin, box.ymin, box.zmin, box.xmax, box.ymax, box.zmax};
    std::memcpy(b.region_box, extent, sizeof extent);
    selection_text(d, p, text.c_str());
}

// ON LAYER n or "name".
void on_layer(PDEParserData& d, ActionArgs& a, bool by_name) {
    PDEValue& v = a.at(2);
    const TextLoc at = v.position;
    Plot& p = plot_of(d, at);
    PlotBase& b = base_of(d, at);
    // Layers exist just in 3D problems, so the dimension is checked before the domain is asked for
    // one.
    if (problem_dimension(d) != 3) script_error(&at, "Illegal PLOT Qualifier");
    Domain& dom = domain_of(d, at);
    int layer = 0;
    BString text;
    if (by_name) {
        layer = dom.find_layer_name(v.text.c_str());
        if (layer == 0) script_error(&at, "Unknown LAYER name.");
        text = v.text;
    } else {
        text = PDEParserData::source_text(v);
        layer = whole_number(d, v);
        // Layers are numbered from 1 to the count of layer names. Zero, which the name lookup uses
        // for "not found", is refused here too.
        if (layer < 1 || layer > dom.layernames.length) script_error(&at, "Bad LAYER number.");
    }
    if (!b.layers.find((uint16_t)layer)) b.layers.push((uint16_t)layer);
    selection_text(d, p, text.c_str());
}

// ON e1 = e2: the cut function of the domain.
void on_cut(PDEParserData& d, PDEValue& clause, PDEValue& left, PDEValue& right) {
    // Copied before the sides are taken, because both the error message and the difference tree
    // need it.
    const TextLoc at = left.position;
    PlotBase& b = base_of(d, at);
    Plot& p = plot_of(d, at);
    if (!d.formulas || !d.formulas->modifier) no_problem(at, "A plot on a cut plane (ON e1 = e2)");
    TextLoc text = clause.position;
    text.extend(right.position);
    // The cut is where e1 - e2 is zero, so ON x = 2 is stored as the function x - 2.
    node_build::Held difference(node_build::sub(take(left), take(right)));
    difference.t->loc = at;
    Tree *function = nullptr, *gradient = nullptr;
    // The gradient is differentiated through the problem's own context, which
    // binds the modifier's differentiation when it is made.
    if (!d.formulas->modifier_context.differentiator && d.pde && d.pde->handle)
        d.formulas->contexts(0);
    // Gives the cut function and its gradient as two new trees. The old pair is freed afterwards
    // and the base takes over the new one, so a second ON e1 = e2 replaces the first.
    d.formulas->modifier->build_sheet_function(function, gradient, difference.t);
    Tree::free_tree(&b.cut_function);
    Tree::free_tree(&b.cut_gradient);
    b.cut_function = function;
    b.cut_gradient = gradient;
    b.cut = 1;
    b.whole_domain = 0;
    p.titles.append(text.text());
}

// ZOOM with values: x, y [, z], widths; k the entries of the values.
void zoom(PDEParserData& d, ActionArgs& a, int count) {
    const TextLoc at = a.at(1).position;
    Plot& p = plot_of(d, at);
    PlotBase& b = base_of(d, at);
    // All six slots are emptied first, so a short form doesn't keep z values from an earlier ZOOM.
    for (Tree*& t : b.zoom_trees)
        Tree::free_tree(&t);
    auto value = [&](int k) { return take(a.at(2 + k)); }; // entries 3, 4, ...
    // Slots 0 to 2 hold the corner and 3 to 5 the widths. ZOOM(1, 2, 3) fills slots 0, 1 and 3
    // with 1, 2 and 3, and slot 4 gets a copy of the width. It has to be a copy, as each slot is
    // freed separately.
    if (count == 3) {
        b.zoom_trees[0] = value(1), b.zoom_trees[1] = value(2), b.zoom_trees[3] = value(3);
        b.zoom_trees[4] = Tree::copy(b.zoom_trees[3]);
    } else if (count == 4) {
        b.zoom_trees[0] = value(1), b.zoom_trees[1] = value(2);
        b.zoom_trees[3] = value(3), b.zoom_trees[4] = value(4);
    } else {
        for (int k = 0; k < 6; ++k)
            b.zoom_trees[k] = value(k + 1);
    }
    b.zoom = 1;
    b.whole_domain = 0;
    // Runs from the keyword to the last entry, so the title and zoom_at show the clause as
    // written.
    TextLoc text = at;
    text.extend(a.at(a.count).position);
    b.zoom_at = text;
    p.titles.append(text.text());
}

// The script gives a corner and sizes, but the window is stored as the low corner followed by the
// high one. The four values 1, 2, 3, 4 become x from 1 to 4 and y from 2 to 6, with z left
// practically unbounded at -1e300 to 1e300.
void frame(PDEParserData& d, ActionArgs& a, bool three_d) {
    PlotBase& b = base_of(d, a.at(1).position);
    double v[6];
    const int n = three_d ? 6 : 4;
    for (int k = 0; k < n; ++k)
        v[k] = d.constize(a.at(3 + k));
    if (three_d) {
        const double w[6] = {v[0], v[1], v[2], v[0] + v[3], v[1] + v[4], v[2] + v[5]};
        std::memcpy(b.window, w, sizeof w);
    } else {
        const double w[6] = {v[0], v[1], -1e300, v[0] + v[2], v[1] + v[3], 1e300};
        std::memcpy(b.window, w, sizeof w);
    }
    b.frame = 1;
}

// The limits are kept as trees and aren't reduced to constants here. Trees from an earlier range
// are freed first, so the last one written counts.
void range(Plot& p, PDEValue& low, PDEValue& high, bool fixed) {
    Tree::free_tree(&p.range_trees[0]);
    Tree::free_tree(&p.range_trees[1]);
    p.range_trees[0] = take(low);
    p.range_trees[1] = take(high);
    if (fixed) p.fixed_range = 1;
}

// Writes the first `count` slots and leaves the others unchanged. `first` is 3 for a bare value
// and 4 when a parenthesis comes before it.
void set_points(PDEParserData& d, ActionArgs& a, int first, int count) {
    PlotBase& b = base_of(d, a.at(1).position);
    for (int k = 0; k < count; ++k)
        b.points[k] = whole_number(d, a.at(first + k));
}

// VIEWPOINT(x, y, a), VIEWANGLE(a, b), VIEWANGLE(f, a, b) on a view; the values are
// the entries from `first`.
void view(PDEParserData& d, ActionArgs& a, ViewPoint& v, int form, int first) {
    auto at = [&](int k) -> PDEValue& { return a.at(first + k); };
    if (form == 0) {
        // Reading the leading values in statements of their own fixes the order from left to
        // right, which an argument list wouldn't guarantee.
        const double x = d.constize(at(0)), y = d.constize(at(1));
        v.set_eye_xy(x, y, degrees(d, at(2)));
    } else if (form == 2) {
        const double a1 = degrees(d, at(0));
        // The two-value form supplies 3 where the longer form passes f, so VIEWANGLE(30, 20) means
        // the same as VIEWANGLE(3, 30, 20).
        v.set_angles(3, a1, degrees(d, at(1)));
    } else {
        const double f = d.constize(at(0));
        const double a1 = degrees(d, at(1));
        v.set_angles(f, a1, degrees(d, at(2)));
    }
}

} // namespace

// Handles the actions that change the current plot or its base, plus the default view in SELECT. A
// false result tells the caller that the action isn't one of these.
bool ScriptActions::plot_qualifiers(ActionArgs& a) {
    PDEParserData& d = a.data;
    switch (a.action) {
    case act::select_viewpoint:  // SELECT VIEWPOINT(x, y, a)
    case act::select_viewangle:  // SELECT VIEWANGLE(a, b)
    case act::select_viewangle3: // SELECT VIEWANGLE(f, a, b)
        if (!d.pde) no_problem(a.at(2).position, "SELECT VIEWPOINT and VIEWANGLE");
        // SELECT changes the problem's default view and needs no plot. Its own word takes an
        // entry, so the values start at 4 here and at 3 for a plot qualifier.
        view(d, a, d.pde->default_view,
             a.action == act::select_viewpoint   ? 0
             : a.action == act::select_viewangle ? 2
                                                 : 3,
             4);
        return true;
    case act::viewpoint:  // VIEWPOINT(x, y, a)
    case act::viewangle:  // VIEWANGLE(a, b)
    case act::viewangle3: // VIEWANGLE(f, a, b)
        view(d, a, plot_of(d, a.at(1).position).view,
             a.action == act::viewpoint   ? 0
             : a.action == act::viewangle ? 2
                                          : 3,
             3);
        return true;
    case act::plot_option: { // name
        PDEValue& n = a.at(1);
        if (!plot_switch(plot_of(d, n.position), ident(n)))
            script_error(&n.position, "Illegal Name %s", ident(n));
        return true;
    }
    case act::plot_option1:   // name(n)
    case act::plot_option2: { // name(n, m)
        PDEValue& n = a.at(1);
        Plot& p = plot_of(d, n.position);
        const BString name(ident(n));
        // LOG(n) is caught before exportmods sees the name. It sets the same bits as plain LOG and
        // also stores the number of decades.
        if (a.action == act::plot_option1 && name.icompare("LOG") == 0) {
            p.log_bits = (uint8_t)log_value_bits(p);
            p.log_decades = whole_number(d, a.at(3));
            return true;
        }
        PDEValue* flag = a.action == act::plot_option2 ? &a.at(4) : nullptr;
        // A true result from exportmods means that the name was not accepted. The second value is
        // passed as a pointer, null when the script gave one value.
        if (d.exportmods(name, a.at(3), flag))
            script_error(&n.position, "Illegal Name %s", name.c_str());
        return true;
    }
    case act::plot_option_value: { // name = value
        PDEValue& n = a.at(1);
        Plot& p = plot_of(d, n.position);
        const char* s = ident(n);
        auto is = [s](const char* w) { return std::strcmp(s, w) == 0; };
        if (is("CONTOURS") || is("LEVELS"))
            p.contours = whole_number(d, a.at(3));
        else if (is("FIELDLINES"))
            p.field_lines = whole_number(d, a.at(3));
        else if (is("PENWIDTH"))
            p.penwidth = d.constize(a.at(3));
        else if (is("FONT"))
            p.font_size = whole_number(d, a.at(3));
        else if (is("FLUX_SPACING"))
            p.flux_spacing = (uint8_t)whole_number(d, a.at(3));
        else
            script_error(&n.position, "Illegal Name %s", s);
        return true;
    }
    case act::plot_option_onoff: { // name = ON / OFF
        PDEValue& n = a.at(1);
        Plot& p = plot_of(d, n.position);
        // FLUX_SPACING is the one name that takes ON or OFF; the same field also accepts a number
        // through name = value.
        if (std::strcmp(ident(n), "FLUX_SPACING") != 0)
            script_error(&n.position, "Illegal Name %s", ident(n));
        p.flux_spacing = a.at(3).integer ? 1 : 0;
        return true;
    }
    case act::on_name: { // ON "name"
        PDEValue& v = a.at(2);
        const TextLoc at = v.position;
        Plot& p = plot_of(d, at);
        PlotBase& b = base_of(d, at);
        Domain& dom = domain_of(d, at);
        const char* name = v.text.c_str();
        p.titles.append((std::string("ON ") + name).c_str());
        d.path_name.set(name);
        // The name is looked up as a boundary path, then a region, then in 3D as a surface and
        // last as a layer. A name used for several of these resolves to the earliest in that
        // order.
        if (int path = dom.find_path_name(name)) {
            // A plot follows one boundary. Repeating the same name is accepted, while a different
            // one is a conflict.
            if (b.boundary != 0 && b.boundary != path)
                script_error(&at, "Conflicting Boundary Names");
            b.boundary = path;
        } else if (int r = dom.find_region_name(name)) {
            if (!b.regions.find((uint16_t)r)) b.regions.push((uint16_t)r);
        } else if (int s = problem_dimension(d) == 3 ? dom.find_sheet_name(name) : 0) {
            b.surface = s;
            d.flatplot();
        } else if (int l = problem_dimension(d) == 3 ? dom.find_layer_name(name) : 0) {
            if (!b.layers.find((uint16_t)l)) b.layers.push((uint16_t)l);
        } else {
            script_error(&at, "Unknown Name: %s", name);
        }
        return true;
    }
    case act::on_selection: { // ON REGION(S), ON LAYER(S)
        Plot& p = plot_of(d, a.at(1).position);
        TextLoc words = a.at(1).position;
        words.extend(a.at(2).position);
        // The trailing space matters: selection_text sees it and adds the first region or layer
        // without a comma.
        p.titles.append((std::string(words.text().c_str()) + " ").c_str());
        // Remembers which title line the items that follow should extend.
        d.selection_title = p.titles.length;
        return true;
    }
    case act::on_region_number:
    case act::on_region_name:
        on_region(d, a, a.action == act::on_region_name);
        return true;
    case act::on_layer_number:
    case act::on_layer_name:
        on_layer(d, a, a.action == act::on_layer_name);
        return true;
    case act::on_surface_name: { // ON SURFACE "name"
        PDEValue& v = a.at(3);
        const TextLoc at = v.position;
        Plot& p = plot_of(d, at);
        PlotBase& b = base_of(d, at);
        const int s = domain_of(d, at).find_sheet_name(v.text.c_str());
        if (s == 0) script_error(&at, "Unknown SURFACE name.");
        p.titles.append((std::string("ON SURFACE ") + v.text.c_str()).c_str());
        b.surface = s;
        d.flatplot();
        return true;
    }
    case act::on_surface_number: { // ON SURFACE n
        PDEValue& v = a.at(3);
        const TextLoc at = v.position;
        PlotBase& b = base_of(d, at);
        const int s = whole_number(d, v);
        // Checked against the number of surface names before it is stored, so b.surface lies
        // between 1 and that count. Zero is what end_plot reads as "no surface".
        if (s < 1 || s > domain_of(d, at).sheetnames.length)
            script_error(&at, "Bad SURFACE number.");
        b.surface = s;
        return true;
    }
    case act::on_cut: // ON e1 = e2
        on_cut(d, a.at(1), a.at(2), a.at(4));
        return true;
    case act::on_surface_cut: // ON SURFACE e1 = e2
        // The word SURFACE takes an entry, so both sides sit one place further on than in ON e1 =
        // e2.
        on_cut(d, a.at(1), a.at(3), a.at(5));
        return true;
    case act::on_grid2:   // ON GRID(x, y)
    case act::on_grid3: { // ON GRID(x, y, z)
        const TextLoc at = a.at(1).position;
        Plot& p = plot_of(d, at);
        PlotBase& b = base_of(d, at);
        const int n = a.action == act::on_grid2 ? 2 : 3;
        for (int k = 0; k < n; ++k) {
            Tree::free_tree(&b.deform[k]);
            // Coordinates are at entries 4, 6 and 8, with commas between them. With two
            // coordinates the third slot isn't touched.
            b.deform[k] = take(a.at(4 + 2 * k));
        }
        TextLoc text = at;
        text.extend(a.at(a.count).position);
        p.titles.append(text.text());
        return true;
    }
    case act::frame4:
    case act::frame6:
        frame(d, a, a.action == act::frame6);
        return true;
    case act::zoom: { // ZOOM
        PlotBase& b = base_of(d, a.at(1).position);
        // ZOOM without values sets both flags but stores no box. It leaves whole_domain and the
        // titles alone, unlike the forms with values.
        b.zoom = 1;
        b.no_box_zoom = 1;
        return true;
    }
    case act::zoom3:
        zoom(d, a, 3);
        return true;
    case act::zoom4:
        zoom(d, a, 4);
        return true;
    case act::zoom6:
        zoom(d, a, 6);
        return true;
    case act::range:         // RANGE(a, b)
    case act::fixed_range: { // FIXED RANGE(a, b)
        // FIXED comes first in the statement and moves both limits along by one entry.
        const int first = a.action == act::range ? 3 : 4;
        range(plot_of(d, a.at(1).position), a.at(first), a.at(first + 1),
              a.action == act::fixed_range);
        return true;
    }
    case act::range_equal:         // RANGE = (a, b)
    case act::fixed_range_equal: { // FIXED RANGE = (a, b)
        // The equals sign and the parenthesis both precede the limits, so they start one entry
        // later than in RANGE(a, b).
        const int first = a.action == act::range_equal ? 4 : 5;
        range(plot_of(d, a.at(1).position), a.at(first), a.at(first + 1),
              a.action == act::fixed_range_equal);
        return true;
    }
    case act::levels: // LEVELS = a
        // Levels are evaluated at once and added in the order written; nothing is sorted here.
        // Each further value arrives as its own action and extends the same list.
        plot_of(d, a.at(1).position).levels.push(d.constize(a.at(2)));
        return true;
    case act::levels_next: // , b
        plot_of(d, a.at(2).position).levels.push(d.constize(a.at(2)));
        return true;
    case act::points_value: // POINTS = n
        set_points(d, a, 3, 1);
        return true;
    case act::points1: // POINTS = (n)
        set_points(d, a, 4, 1);
        return true;
    case act::points2: // POINTS = (n, m)
        set_points(d, a, 4, 2);
        return true;
    case act::points3: // POINTS = (n, m, k)
        set_points(d, a, 4, 3);
        return true;
    default:
        return false;
    }
}

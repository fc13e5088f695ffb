/*
 * Turns a mesh, its domain and the exported fields into a text of counted tables, each opened by a
 * line with its count and a keyword. transfer_export opens the file, has write_file fill it and
 * commits it. write_file compresses the mesh first, writes the header and the domain tables, and
 * hands over to write_transfer for the mesh, coefficients, histories and borders. Items are
 * numbered from 1 as in the mesh arrays, and 0 stands for a missing reference. Rows keep their
 * column count when data is absent, since a reader finds values by position.
 */
#include "transfer/TransferWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "containers/BString.h"
#include "domain/Domain.h"
#include "fe/BasisTable.h"
#include "fe/CellPoint.h"
#include "mesh/CompMesh.h"
#include "runtime/Log.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "text/AtomicFile.h"

namespace {

// A timing line, with the timing switch on.
template <class... A> void timing_line(const char* format, A... args) {
    if (timing_switch.load()) log_printf_noflush(format, args...);
}

// " %d"
inline void put_int(AtomicFile& out, long long v, bool blank = true) {
    // 24 bytes hold the longest case: a blank, a minus sign and the digits of a 64-bit number.
    char* p = out.reserve(24);
    char* q = p;
    if (blank) *q++ = ' ';
    // Negating in unsigned arithmetic also works for the most negative value, whose positive
    // counterpart does not fit a long long.
    unsigned long long u = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    if (v < 0) *q++ = '-';
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are copied backwards below. The do loop runs at least once,
    // so 0 is written as one digit.
    do {
        digits[n++] = char('0' + u % 10);
        u /= 10;
    } while (u);
    while (n)
        *q++ = digits[--n];
    out.advance(size_t(q - p));
}

// A real in the given form of format_double.
inline void put_real(AtomicFile& out, double x, int digits, bool strip, bool wide) {
    // Room for the longest text is reserved first; advance then takes just the characters that
    // were written.
    char* p = out.reserve(BString::format_chars);
    out.advance(size_t(BString::format_double_text(p, x, digits, strip, wide)));
}
inline void put_r12(AtomicFile& out, double x) {
    put_real(out, x, 12, true, false);
}
inline void put_r12f(AtomicFile& out, double x) {
    put_real(out, x, 12, true, true);
}

void put_g(AtomicFile& out, double x) {
    char buf[40];
    out.put(buf, size_t(std::snprintf(buf, sizeof buf, "%g", x)));
}

void put_quoted(AtomicFile& out, const char* text) {
    out.put_char('"');
    out.put(text);
    out.put_char('"');
}

// A variable name with any of + - * ( ) is written in double quotes.
void put_variable_name(AtomicFile& out, const std::string& name) {
    if (name.find_first_of("+-*()") != std::string::npos)
        put_quoted(out, name.c_str());
    else
        out.put(name.c_str());
}

template <class V> void put_space_list(AtomicFile& out, const V& spaces) {
    // put_int brings its own leading blank, so spaces 1 and 3 give " ( 1 3)" and an empty list
    // gives " ()".
    out.put(" (");
    for (int i = 1; i <= spaces.length(); i++)
        put_int(out, spaces.elem[i]);
    out.put(")");
}

// Ten values a line, each " %s" (R12).
void put_value_list(AtomicFile& out, const std::vector<double>& values) {
    for (size_t i = 0; i < values.size(); i++) {
        out.put_char(' ');
        put_r12(out, values[i]);
        // The line ends after every tenth value and after the last one: 12 values make lines of 10
        // and 2. An empty list writes nothing, not even a newline.
        if (i % 10 == 9 || i + 1 == values.size()) out.put_char('\n');
    }
}

void put_text_line(AtomicFile& out, const std::string& text) {
    out.put_char('\'');
    out.put(text.c_str());
    out.put("'\n");
}

float border_value(double s, double cutoff) {
    // The clamp comes before the narrowing to float, whose largest value is about 3.4e38, so a
    // huge scale stays finite.
    s = std::clamp(s, -1e37, 1e37);
    // Values under the cutoff become exactly 0, so neighbours that differ by noise compare equal
    // and join one run in BSCALE.
    if (std::fabs(s) < cutoff) s = 0;
    return float(s);
}

} // namespace

// ---------------------------------------------------------------------------

void TransferWriter::write_domain_tables(AtomicFile& out, const Domain& dom, const CompMesh& mesh,
                                         int format) {
    TRACE_FN("DataExport::write_domain_tables");
    put_int(out, dom.joints.count);
    out.put(" JOINTS {#,image,node,sheet,alive,(spaces)}\n");
    for (int i = 1; i <= dom.joints.count; i++) {
        const Joint* j = dom.joints.items[i];
        int node = 0;
        // The first node in the joint's list stands for the joint; a joint without nodes gets 0.
        if (i <= mesh.jnodelist.length() && mesh.jnodelist[i].length() > 0)
            node = mesh.jnodelist[i].elem[1];
        // An empty slot still gets a row, its number and four zeros, so the row position matches
        // the joint number.
        if (!j) {
            for (int k = 0; k < 5; k++)
                put_int(out, k == 0 ? i : 0);
            out.put(" ()\n");
            continue;
        }
        put_int(out, i);
        put_int(out, j->image_of);
        put_int(out, node);
        put_int(out, j->surfaces.length() > 0 ? j->surfaces.elem[1] : 0);
        put_int(out, j->live);
        put_space_list(out, j->spaces);
        out.put_char('\n');
    }
    put_int(out, dom.edges.count);
    out.put(" EDGES {#,base,j1,j2,image,sheet,layer,alive,feature,jump,");
    out.put(format >= 8 ? "[shape,[ctrx,ctry,rotx,roty]],names,(spaces)}\n" : "names,(spaces)}\n");
    for (int i = 1; i <= dom.edges.count; i++) {
        const Edge* e = dom.edges.items[i];
        put_int(out, i);
        if (!e) {
            // Nine zeros stand for the columns from base to jump. In format 8 a shape of 0
            // follows, and then no names and an empty space list.
            for (int k = 0; k < 9; k++)
                put_int(out, 0);
            out.put_char(' ');
            if (format >= 8) out.put("0 ");
            out.put(" ()\n");
            continue;
        }
        // Only the first base entry is written, or 0 when the edge has none.
        put_int(out, e->base.length() > 0 ? e->base.elem[1] : 0);
        put_int(out, e->start);
        put_int(out, e->end);
        put_int(out, e->image_of);
        put_int(out, e->sheet);
        put_int(out, e->layer);
        put_int(out, (e->flags & edge_live) ? 1 : 0);
        put_int(out, (e->flags & edge_feature) ? 1 : 0);
        put_int(out, (e->flags & edge_jump) ? 1 : 0);
        out.put_char(' ');
        if (format >= 8) {
            put_int(out, e->kind, false);
            out.put_char(' ');
            // Centre and radii follow only for these two shapes. A reader must look at the shape
            // number just before to know whether four more numbers come.
            if (e->kind == edge_arc || e->kind == edge_erc) {
                char buf[160];
                out.put(buf, size_t(std::snprintf(buf, sizeof buf, "%g %g %g %g ", e->arc.centre.x,
                                                  e->arc.centre.y, e->arc.rx, e->arc.ry)));
            }
        }
        for (int k = 1; k <= e->names.length; k++) {
            put_quoted(out, e->names[k].c_str());
            out.put_char(' ');
        }
        put_space_list(out, e->spaces);
        out.put_char('\n');
    }
    if (dom.dimension == 3) {
        put_int(out, dom.faces.count);
        out.put(" FACES {#,base,lreg,rreg,image,shape,layer,alive,jump,name,(spaces)}\n");
        for (int i = 1; i <= dom.faces.count; i++) {
            const Face* f = dom.faces.items[i];
            put_int(out, i);
            // A missing face writes zeros in all eight columns, then an empty name and an empty
            // space list, so its row parses like the others.
            const int v[8] = {f ? f->base : 0,     f ? f->left : 0,  f ? f->right : 0,
                              f ? f->image_of : 0, f ? f->shape : 0, f ? f->layer : 0,
                              f ? f->live : 0,     f ? f->jump : 0};
            for (int x : v)
                put_int(out, x);
            out.put_char(' ');
            put_quoted(out, f ? f->name.c_str() : "");
            if (f)
                put_space_list(out, f->spaces);
            else
                out.put(" ()");
            out.put_char('\n');
        }
    }
    put_int(out, dom.regions.count);
    out.put(" REGIONS {#,base,layer,mat,alive,name,(spaces)}\n");
    for (int i = 1; i <= dom.regions.count; i++) {
        const Region* r = dom.regions.items[i];
        if (!r) {
            put_int(out, i);
            // The four zeros fill base, layer, material and alive.
            for (int k = 0; k < 4; k++)
                put_int(out, 0);
            out.put(" \"\" ()\n");
            continue;
        }
        // The first nonzero of number, base and slot is used: a region in slot 5 with number 0 and
        // base 3 is written as 3.
        put_int(out, r->number ? r->number : r->base ? r->base : i);
        put_int(out, r->base);
        put_int(out, r->layer);
        put_int(out, r->material);
        // Alive needs both conditions: the region is of the include kind and its void flag is
        // clear.
        put_int(out, r->kind == includereg && r->void_flag == 0 ? 1 : 0);
        out.put_char(' ');
        put_quoted(out, r->name.c_str());
        put_space_list(out, r->spaces);
        out.put_char('\n');
    }
}

// Works in two ways by field. A field with coefficients of its own is copied; any other is
// evaluated at the nodal points into tnodal and converted into tcof. Both vector lists hold field
// f at index f + 1. done is indexed by coefficient number from 1, so it needs meshdof + 1 entries,
// and it is cleared here so that each material starts afresh.
int TransferWriter::build_transfer_data(CompMesh& m, int material, std::vector<uint8_t>& done,
                                        DVectorV& tcof, DVectorV& tnodal,
                                        TransferFieldSource& fields, int nfields) {
    std::fill(done.begin(), done.end(), 0);
    int count = 0;
    std::vector<int> direct(size_t(nfields), 0);
    bool any_evaluated = false;
    for (int f = 0; f < nfields; f++) {
        // Coefficients that no cell of this material touches keep the value 0 in tnodal.
        tnodal.elem[f + 1]->fill(0);
        direct[size_t(f)] = fields.coefficients(f) != nullptr;
        if (!direct[size_t(f)]) any_evaluated = true;
    }
    CellContext& cx = m.context;
    CellPoint pt;
    pt.set_cell(&cx);
    // The nodal points read below come from the basis table, so it has to exist before the loop
    // over the cells.
    if (!m.ubasis->nodes) BasisTable::build();
    for (int c = 1; c <= m.ncells; c++) {
        // Only cells with flag bit 0 set and of the wanted material take part.
        if (!(m.cellflags.elem[c] & 1) || m.cellmat.elem[c] != material) continue;
        m.load_cell(cx, c);
        const int n = cx.ecofix.length();
        for (int j = 1; j <= n; j++) {
            const int g = cx.ecofix.elem[j];
            // A coefficient shared by several cells is taken from the first cell that lists it.
            // Numbers outside 1 to meshdof are passed over and not counted.
            if (g < 1 || g > m.meshdof || done[size_t(g)]) continue;
            done[size_t(g)] = 1;
            ++count;
            // When all fields have coefficients, the loop is still needed for the done marks and
            // the count, but no point is evaluated.
            if (!any_evaluated) continue;
            // The basis table's point, where the conversion collocates.
            pt.set_local((*m.ubasis->nodes)[j]);
            for (int f = 0; f < nfields; f++) {
                if (direct[size_t(f)]) continue;
                double v = fields.value(f, pt, c, m.cellreg.elem[c]);
                // Magnitudes below 1e-300 are flushed to 0 before the conversion.
                if (std::fabs(v) < 1e-300) v = 0;
                tnodal.elem[f + 1]->elem[g] = v;
            }
        }
        // Polled at cell numbers divisible by 4096, to keep the cost of the test out of most
        // rounds.
        if ((c & 4095) == 0) m.test_interrupt();
    }
    if (any_evaluated) {
        // Only evaluated fields go to the conversion. Output and input are pushed together, so
        // entry i of one list belongs to entry i of the other.
        DVectorV out, in;
        for (int f = 0; f < nfields; f++)
            if (!direct[size_t(f)]) {
                out.push(tcof.elem[f + 1]);
                in.push(tnodal.elem[f + 1]);
            }
        m.convert_to_power_basis(cx, out, in, material);
    }
    for (int f = 0; f < nfields; f++)
        if (direct[size_t(f)]) {
            const DVector& src = *fields.coefficients(f);
            DVector& dst = *tcof.elem[f + 1];
            // The whole vector is copied, whatever the material; the caller writes just the
            // entries marked in done. A source shorter than meshdof is filled up with zeros.
            for (int g = 1; g <= m.meshdof; g++)
                dst.elem[g] = g <= src.length() ? src.elem[g] : 0;
        }
    return count;
}

void TransferWriter::transfer_histories(AtomicFile& out, const TransferContent& ct) {
    TRACE_FN("DataExport::transfer_histories");
    // Without histories or without times the section is left out, its heading included.
    if (ct.histories.empty() || ct.history_times.empty()) return;
    put_int(out, int(ct.histories.size()));
    out.put(" HISTORIES");
    put_int(out, int(ct.history_times.size()));
    out.put_char('\n');
    put_value_list(out, ct.history_times);
    for (const XferHistory& h : ct.histories) {
        // The first number is how many curves follow and the last the length of the axis list. It
        // is 0 without a vstext, and then neither that text nor the axis is written.
        char buf[256];
        out.put(buf, size_t(std::snprintf(buf, sizeof buf, " %d HISTORY %d %g %g %g %g %d %d\n",
                                          int(h.funtext.size()), h.points, h.start, h.window, h.low,
                                          h.high, h.sequence,
                                          h.vstext.empty() ? 0 : int(h.histaxis.size()))));
        if (!h.vstext.empty()) {
            put_text_line(out, h.vstext);
            put_value_list(out, h.histaxis);
        }
        for (const std::string& a : h.attext)
            put_text_line(out, a);
        // A history has at least one row, even when points is 0.
        const size_t n = ct.history_times.size(), rows = size_t(std::max(h.points, 1));
        for (size_t e = 0; e < h.funtext.size(); e++) {
            put_text_line(out, h.funtext[e]);
            // A curve without data of its own takes the list of times as its values.
            const std::vector<double>& dat = e < h.histdat.size() ? h.histdat[e] : ct.history_times;
            for (size_t r = 0; r < rows; r++) {
                std::vector<double> row(n, 0.0);
                // Data lies row after row, one value per time: with 3 times, row 1 and time 2
                // (both from 0) are at index 5. Entries past the end of the data stay 0.
                for (size_t i = 0; i < n; i++)
                    if (r * n + i < dat.size()) row[i] = dat[r * n + i];
                put_value_list(out, row);
            }
        }
    }
}

void TransferWriter::write_transfer(AtomicFile& out, const TransferContent& ct, CompMesh& m,
                                    TransferFieldSource* fields) {
    TRACE_FN("DataExport::write_transfer");
    const long long start = clock_ms();
    const int d = m.dim;
    // The number of coefficient lists per node, side, leg and cell. Each fixes the count of
    // trailing columns in its table and is named in that table's heading.
    const int c1 = m.nodecoflist.length(), c2 = m.sidecoflist.length(), c3 = m.legcoflist.length(),
              c4 = m.cellcoflist.length();
    char buf[256];

    // NODES
    put_int(out, m.nnodes);
    out.put(buf,
            size_t(std::snprintf(buf, sizeof buf, " NODES {#,%dpos,kind,nbdid,%dcofs}\n", d, c1)));
    for (int i = 1; i <= m.nnodes; i++) {
        const DPoint3& p = m.pos.elem[i];
        put_int(out, i);
        out.put_char(' ');
        put_r12(out, p.x);
        out.put_char(' ');
        // y and z appear only when the dimension has them, so a row holds exactly d positions.
        if (d > 1) {
            put_r12(out, p.y);
            out.put_char(' ');
        }
        if (d > 2) {
            put_r12(out, p.z);
            out.put_char(' ');
        }
        put_int(out, m.nodekind.elem[i]);
        put_int(out, m.nbdid.elem[i]);
        for (int j = 1; j <= c1; j++)
            put_int(out, i <= m.nodecoflist[j].length() ? m.nodecoflist[j].elem[i] : 0);
        out.put_char('\n');
    }
    timing_line("Timing: Node Data Time= %d ms\n", int(clock_ms() - start));
    m.test_interrupt();

    // SIDES
    if (d >= 2 && (m.validsides || m.nsides == 0)) {
        const int R = m.validsiderefs ? 1 : 0, I = m.keepsideimage ? 1 : 0, b = d == 2 ? 2 : 0;
        put_int(out, m.nsides);
        out.put(
            buf,
            size_t(std::snprintf(
                buf, sizeof buf,
                " SIDES %d %d {#,flags(kind,jbc,pbc,warp),sbdid,[%dbulge],[sref],[image],%dcofs}\n",
                R, I, b, c2)));
        // On a curved mesh whose bulge list is too short, zeros are written instead, so the
        // columns stay in place.
        const bool bulges = b == 2 && m.curved && m.bulge.length() >= m.nsides;
        for (int i = 1; i <= m.nsides; i++) {
            const int f = m.sideflags.elem[i];
            // Kind sits above three bits gathered from side flags 3, 4 and 6. Kind 1 with flags 72
            // (bits 3 and 6) gives 16 + 4 + 1 = 21.
            const int flags =
                16 * m.sidekind.elem[i] + 4 * ((f >> 3) & 1) + 2 * ((f >> 4) & 1) + ((f >> 6) & 1);
            put_int(out, i);
            put_int(out, flags);
            put_int(out, m.sbdid.elem[i]);
            if (b == 2 && m.curved) {
                const DPoint3 v = bulges ? m.bulge.elem[i] : DPoint3{0, 0, 0};
                put_r12f(out, v.x);
                out.put_char(' ');
                put_r12f(out, v.y);
                out.put_char(' ');
            }
            if (R) put_int(out, i <= m.srefnode.length() ? m.srefnode.elem[i] : 0);
            if (I) put_int(out, i <= m.sideimage.length() ? m.sideimage.elem[i] : 0);
            for (int j = 1; j <= c2; j++)
                put_int(out, i <= m.sidecoflist[j].length() ? m.sidecoflist[j].elem[i] : 0);
            out.put_char('\n');
        }
        timing_line("Timing: Side Data Time= %d ms\n", int(clock_ms() - start));
    }

    // LEGS
    if (d == 3 && (m.validlegs || m.nlegs == 0)) {
        // As for sides, L in the heading announces the optional reference column.
        const int L = m.validlegrefs ? 1 : 0;
        put_int(out, m.nlegs);
        out.put(buf, size_t(std::snprintf(
                         buf, sizeof buf,
                         " LEGS %d {#,flags(kind,warp),lbdid,[3bulge],[lref],%dcofs}\n", L, c3)));
        // In three dimensions the bulge array is read by leg number, whereas in two it is read by
        // side number.
        const bool bulges = m.curved && m.bulge.length() >= m.nlegs;
        for (int i = 1; i <= m.nlegs; i++) {
            put_int(out, i);
            // Same packing as for sides with just the warp bit: kind 2 on a warped leg gives 33.
            put_int(out, 16 * m.legkind.elem[i] + ((m.legflags.elem[i] >> 6) & 1));
            put_int(out, m.lbdid.elem[i]);
            if (m.curved) {
                const DPoint3 v = bulges ? m.bulge.elem[i] : DPoint3{0, 0, 0};
                for (double x : {v.x, v.y, v.z}) {
                    put_r12f(out, x);
                    out.put_char(' ');
                }
            }
            if (L) put_int(out, i <= m.lrefnode.length() ? m.lrefnode.elem[i] : 0);
            for (int j = 1; j <= c3; j++)
                put_int(out, i <= m.legcoflist[j].length() ? m.legcoflist[j].elem[i] : 0);
            out.put_char('\n');
        }
        timing_line("Timing: Leg Data Time= %d ms\n", int(clock_ms() - start));
    }

    // CELLS
    {
        // Nodes, sides and legs per cell: 2, 0, 0 in one dimension, 3, 3, 0 in two and 4, 4, 6 in
        // three. There are as many neighbours as sides.
        const int p = d + 1, q = d >= 2 ? d + 1 : 0, r = d == 3 ? 6 : 0;
        put_int(out, m.ncells);
        out.put(buf,
                size_t(std::snprintf(
                    buf, sizeof buf,
                    " CELLS {#,flags(warp,bound),%dnodes,%dsides,%dlegs,%dnabors,reg,mat,%dcof}\n",
                    p, q, r, q, c4)));
        for (int i = 1; i <= m.ncells; i++) {
            const int f = m.cellflags.elem[i];
            put_int(out, i);
            // Bit 4 becomes 2 and bit 1 becomes 1, so cell flags 18 are written as 3.
            put_int(out, 2 * ((f >> 4) & 1) + ((f >> 1) & 1));
            for (int k = 1; k <= p; k++)
                put_int(out, m.nodix(i, k));
            // Without valid side numbers the columns are still written, as zeros; the legs below
            // do the same.
            for (int k = 1; k <= q; k++)
                put_int(out, m.validsides ? m.sidix(i, k) : 0);
            for (int k = 1; k <= r; k++)
                put_int(out, m.validlegs ? m.legix(i, k) : 0);
            for (int k = 1; k <= q; k++)
                put_int(out, m.nabor(i, k));
            put_int(out, m.cellreg.elem[i]);
            put_int(out, m.cellmat.elem[i]);
            for (int j = 1; j <= c4; j++)
                put_int(out, i <= m.cellcoflist[j].length() ? m.cellcoflist[j].elem[i] : 0);
            out.put_char('\n');
        }
        timing_line("Timing: Cell Data Time= %d ms\n", int(clock_ms() - start));
    }
    m.test_interrupt();

    // COEFFICIENTS
    int nfields = 0;
    // Field index f counts just the variables marked as fields, in their order in ct.variables.
    // The source must number its fields the same way.
    for (const TransferVariable& v : ct.variables)
        if (v.field) ++nfields;
    if (nfields > 0 && fields && m.meshdof > 0) {
        std::vector<DVector> cof, nodal;
        // Both vectors get their final size before addresses of their elements are pushed below;
        // growing them later would leave those pointers dangling.
        cof.resize(size_t(nfields));
        nodal.resize(size_t(nfields));
        DVectorV tcof, tnodal;
        for (int f = 0; f < nfields; f++) {
            cof[size_t(f)].name = "tcof";
            cof[size_t(f)].resize(m.meshdof, m.meshdof);
            nodal[size_t(f)].name = "tnodal";
            nodal[size_t(f)].resize(m.meshdof, m.meshdof);
            tcof.push(&cof[size_t(f)]);
            tnodal.push(&nodal[size_t(f)]);
        }
        std::vector<uint8_t> didcof(size_t(m.meshdof) + 1, 0);
        // Raised to the largest material of a cell, as write_file does for the heading, so no
        // cell's coefficients are left out when ct.materials is too small.
        int materials = ct.materials;
        for (int c = 1; c <= m.ncells; c++)
            materials = std::max(materials, int(m.cellmat.elem[c]));
        for (int k = 1; k <= materials; k++) {
            const int n = build_transfer_data(m, k, didcof, tcof, tnodal, *fields, nfields);
            // A material without coefficients gets no section, so a reader must go by the number
            // after COEFFICIENTS, not by the order.
            if (n <= 0) continue;
            put_int(out, n);
            out.put(" COEFFICIENTS");
            put_int(out, k);
            out.put_char('\n');
            for (int g = 1; g <= m.meshdof; g++) {
                // didcof was reset for this material, so a coefficient on the boundary of two
                // materials appears in the sections of both.
                if (!didcof[size_t(g)]) continue;
                put_int(out, g);
                out.put_char(' ');
                for (int f = 0; f < nfields; f++) {
                    put_r12(out, cof[size_t(f)].elem[g]);
                    out.put_char(' ');
                }
                out.put_char('\n');
            }
        }
    }

    transfer_histories(out, ct);

    // BORDERS
    if (ct.format >= 8) {
        const int nb = m.borderfeatures.length();
        put_int(out, nb);
        out.put(" BORDERS\n");
        const double cutoff = ct.size_scale * ct.spcutoff;
        for (int k = 1; k <= nb; k++) {
            const LDVector& row = m.borderfeatures[k];
            const int n = row.len;
            put_int(out, n);
            out.put(" BNODES");
            put_int(out, k);
            out.put_char('\n');
            for (int i = 1; i <= n; i++) {
                put_int(out, row.key[i]);
                // Twenty nodes a line, with a newline after the last.
                if (i % 20 == 0 || i == n) out.put_char('\n');
            }
            put_int(out, n);
            out.put(" BSCALE");
            put_int(out, k);
            out.put_char('\n');
            // Equal neighbours are packed as -first last value, a single entry as its index and
            // value. Scales 2 2 2 5 5 give "-1 3 2 -4 5 5". The comparison uses the values after
            // clamping and cutoff, the same ones that are written.
            int a = 1;
            bool wrote = false;
            while (a <= n - 1) {
                const float v = border_value(row.val[a], cutoff);
                int b = a;
                while (b < n && border_value(row.val[b + 1], cutoff) == v)
                    ++b;
                if (b > a) {
                    put_int(out, -a);
                    put_int(out, b);
                } else {
                    put_int(out, a);
                }
                out.put_char(' ');
                put_real(out, double(v), 7, false, false);
                wrote = true;
                a = b + 1;
            }
            // A list with fewer than two nodes has no scales, and no blank line is written for it.
            if (wrote) out.put_char('\n');
        }
    }
    out.put("0 ENDFILE\n");
}

void TransferWriter::write_file(AtomicFile& out, const TransferContent& ct, CompMesh& m,
                                TransferFieldSource* fields) {
    TRACE_FN("DataExport::transfer_export");
    const long long start = clock_ms();
    // The tables run from 1 to the item counts without a column for dead items, so these are
    // squeezed out before a count is written. This changes the caller's mesh.
    if (m.deadcells || m.deadnodes || m.deadsides || m.deadlegs) m.mesh_compress(0, false);
    if (!ct.header_lines.empty()) {
        // TransferScanner ends a comment at the first closing brace, so the header lines must not
        // contain one.
        out.put("{\n");
        for (const std::string& l : ct.header_lines) {
            out.put(l.c_str());
            out.put_char('\n');
        }
        out.put("}\n");
    }
    out.put(ct.format >= 8 ? " Morvane v800 Transfer File\n" : " Morvane v700 Transfer File\n");
    const int d = m.dim;
    put_int(out, d);
    out.put(" DIMENSIONS\n");
    static const char* defaults[3] = {"X", "Y", "Z"};
    for (int i = 0; i < d; i++) {
        // Coordinates without a given name fall back on X, Y and Z.
        out.put_char(' ');
        out.put(size_t(i) < ct.coordinates.size() ? ct.coordinates[size_t(i)].c_str()
                                                  : defaults[i]);
        out.put_char('\n');
    }
    put_int(out, m.ubasis->id);
    out.put(" BASIS ");
    out.put(m.ubasis->name);
    out.put_char('\n');
    put_int(out, m.ubasis->function_count);
    out.put(" CELLDOF\n");
    put_int(out, m.xbasis->id);
    out.put(" XBASIS ");
    out.put(m.xbasis->name);
    out.put_char('\n');
    int materials = ct.materials;
    for (int c = 1; c <= m.ncells; c++)
        materials = std::max(materials, int(m.cellmat.elem[c]));
    put_int(out, materials);
    out.put(" MATERIALS\n");
    put_int(out, ct.ngrid);
    out.put(" NGRID\n");
    char buf[256];
    // The growth factors are written as whole 1024ths with the fraction cut off: 1.5 becomes 1536.
    out.put(buf, size_t(std::snprintf(buf, sizeof buf, " 5 FLAGS %d %d %d %d %d\n", ct.curvegrid,
                                      ct.curveall, int(ct.grow2d * 1024), int(ct.grow3d * 1024),
                                      ct.axis_char)));
    put_int(out, m.meshdof);
    out.put(" MESHDOF\n");
    if (ct.time_dependent) {
        out.put(buf, size_t(std::snprintf(buf, sizeof buf, " TIME = %g\n DELTAT = %g\n", ct.time,
                                          ct.deltat)));
    }
    put_int(out, int(ct.variables.size()));
    out.put(" VARIABLES\n");
    for (const TransferVariable& v : ct.variables) {
        out.put_char(' ');
        put_variable_name(out, v.name);
        // A name alone marks a field, whose numbers come under COEFFICIENTS; a plain value is
        // complete here after the equals sign.
        if (!v.field) {
            out.put(" = ");
            put_r12f(out, v.value);
            out.put_char(' ');
        }
        out.put_char('\n');
    }
    put_int(out, int(ct.controls.size()));
    out.put(" MESHCONTROLS 4 ");
    put_g(out, ct.zcurvature);
    out.put_char('\n');
    for (const XferControl& c : ct.controls) {
        // The heading promises four tags, so a shorter list is filled with zeros and further tags
        // are dropped.
        for (int k = 0; k < 4; k++)
            put_int(out, size_t(k) < c.tags.size() ? c.tags[size_t(k)] : 0);
        out.put_char(' ');
        put_r12f(out, c.value);
        out.put_char('\n');
    }
    // The domain tables are optional; without a domain the mesh follows the controls directly.
    if (ct.domain) {
        write_domain_tables(out, *ct.domain, m, ct.format);
        timing_line("Timing: Domain Data Time= %d ms\n", int(clock_ms() - start));
    }
    write_transfer(out, ct, m, fields);
    timing_line("Timing: Total Export Time= %d ms\n", int(clock_ms() - start));
}

bool TransferWriter::transfer_export(const std::string& path, const TransferContent& ct,
                                     CompMesh& m, TransferFieldSource* fields, std::string& error) {
    AtomicFile out;
    if (!out.open(path)) {
        error = out.error();
        return false;
    }
    // write_file returns no status, so after the open the commit is the one place where this
    // method learns of a failure.
    write_file(out, ct, m, fields);
    if (!out.commit()) {
        error = out.error();
        return false;
    }
    return true;
}

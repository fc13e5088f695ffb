/*
 * Writes a plot mesh as an ASCII finite-element file, with one block of node lines and cell lines
 * per material that has live cells. For each material a pass over the cells collects its nodes in
 * the order they are first met and numbers them from 1; node lines and connectivity both follow
 * that numbering. The table newnode is shared by the passes and must be back at zero before the
 * next one starts. Field values come from the caller's callback, and the result is known only when
 * the stream is closed.
 */
#include "plots/TecplotWriter.h"

#include <algorithm>

#include "domain/Domain.h"
#include "domain/Face.h"
#include "export/ExportStream.h"
#include "plots/PlotMesh.h"

namespace {

// A double quote or line end would end a quoted text early for a reader.
std::string quoted_text(const std::string& s) {
    // Each character is replaced by exactly one other, so the length stays the same: a line feed
    // becomes a blank and a double quote a single one.
    std::string out = s;
    for (char& c : out)
        if (c == '"')
            c = '\'';
        else if (c == '\n' || c == '\r')
            c = ' ';
    return out;
}

} // namespace

bool write_tecplot(const std::string& path, const PlotMesh& m, const TecOptions& o,
                   const std::vector<TecField>& fields, const TecValue& value, std::string* error) {
    // One zone per material number, none for a cell without one.
    const int materials = m.material_count(o.materials);
    ExportStream f;
    auto failed = [&] {
        if (error) *error = f.error();
        return false;
    };
    if (!f.open(path.c_str(), o.append)) return failed();
    auto text = [&f](const std::string& s) {
        const std::string q = quoted_text(s);
        f.put(q.data(), q.size());
    };
    // The text in before must have opened the quote itself or, as with the field list in TITLE,
    // continue one that is already open; only the closing quote is added here.
    auto name = [&](const char* before, const std::string& s) {
        f.put(before);
        text(s);
        f.put('"');
    };
    auto real = [&f](double v) {
        f.put_g(v);
        f.put(' ');
    };
    auto num = [&f](long long v) {
        f.put(' ');
        f.put_int(v);
    };
    // Kept within 1 to 3 because dim - 1 indexes shapes and dim + 1 is the number of corners per
    // cell.
    const int dim = std::clamp(int(m.dim), 1, 3);
    if (!o.append) {
        std::string names;
        for (size_t i = 0; i < fields.size(); i++)
            names += (i ? ", " : "") + fields[i].name;
        f.put("TITLE=\"");
        text(o.title);
        name(" : ", names);
        name("\nVARIABLES=\"", o.coords[0]);
        for (int a = 1; a < dim; a++)
            name(",\"", o.coords[a]);
        for (const TecField& fd : fields)
            name(",\"", fd.name);
        f.put('\n');
    }
    static const char* const shapes[] = {"LINESEG", "TRIANGLE", "TETRAHEDRON"};
    const int per = dim + 1;
    // Zone numbering per node (0: not in this zone), the zone's nodes in
    // order with the cell each is first met in, its cells and regions.
    std::vector<int> newnode(size_t(m.nnodes) + 1, 0);
    std::vector<int> oldnode, firstcell, cells, mreglist;
    for (int mat = 1; mat <= materials; mat++) {
        oldnode.clear();
        firstcell.clear();
        cells.clear();
        mreglist.clear();
        for (int c = 1; c <= m.ncells; c++) {
            if (!m.is_live_cell(c) || m.cellmat.elem[c] != mat) continue;
            cells.push_back(c);
            const int r = m.cellreg.elem[c];
            if (std::find(mreglist.begin(), mreglist.end(), r) == mreglist.end())
                mreglist.push_back(r);
            for (int k = 1; k <= per; k++) {
                const int n = m.nodix(c, k);
                // A nonzero entry means an earlier cell of this zone already brought the node.
                // Triangles (5,7,9) and (7,9,4) give the zone order 5, 7, 9, 4, and the second is
                // written as 2 3 4.
                if (newnode[size_t(n)]) continue;
                oldnode.push_back(n);
                firstcell.push_back(c);
                newnode[size_t(n)] = int(oldnode.size());
            }
        }
        // A material number without live cells gets no zone, though poll still runs for it.
        if (!oldnode.empty()) {
            std::string title = "MATERIAL " + std::to_string(mat);
            // The last region with a name wins, in the order the cells brought them in; if none
            // has a name, the material title stays.
            if (o.region_name)
                for (int r : mreglist)
                    if (std::string name = o.region_name(r); !name.empty()) title = name;
            f.put("ZONE N=");
            f.put_int(int(oldnode.size()));
            f.put(" E=");
            f.put_int(int(cells.size()));
            f.put(" ET=");
            f.put(shapes[dim - 1]);
            f.put(" F=FEPOINT T=\"");
            text(title);
            // This time is part of the quoted title, so it has to come before the closing quote.
            if (o.time_dependent) {
                f.put(" TIME=");
                f.put_g(o.time);
            }
            f.put("\"\n");
            if (o.time_dependent) {
                f.put("SOLUTIONTIME=");
                f.put_g(o.time);
                // The material number as strand links the zones of one material across successive
                // times.
                f.put(" STRANDID=");
                f.put_int(mat);
                f.put('\n');
            }
            for (size_t i = 0; i < oldnode.size(); i++) {
                const int n = oldnode[i];
                const DPoint3& p = m.pos.elem[n];
                real(p.x);
                if (dim > 1) real(p.y);
                if (dim > 2) real(p.z);
                // A copy, so that the raised radius reaches only the callback. With tolerance 1e-6
                // a node on the axis is written with radius 0 but evaluated at 1e-6.
                DPoint3 at = p;
                if (o.radius_axis == 1 && at.x < o.tolerance) at.x = o.tolerance;
                if (o.radius_axis == 2 && at.y < o.tolerance) at.y = o.tolerance;
                for (size_t e = 0; e < fields.size(); e++)
                    real(value(int(e), n, firstcell[i], at));
                f.put('\n');
            }
            const bool tags = o.surftags && dim == 3 && m.validsides;
            for (int c : cells) {
                for (int k = 1; k <= per; k++)
                    num(newnode[size_t(m.nodix(c, k))]);
                if (tags) {
                    f.put(" : ");
                    for (int k = 1; k <= 4; k++) {
                        const int s = m.sidix(c, k);
                        const int id = s >= 1 && s <= m.nsides ? m.sbdid.elem[s] : 0;
                        // Only faces of shape face_surface keep their id. A side out of range, an
                        // id of 0 or a missing domain gives 0, so a tagged cell line has four tags
                        // in any case.
                        const Face* face = id > 0 && m.domain ? m.domain->faces[id] : nullptr;
                        num(face && face->shape == face_surface ? id : 0);
                    }
                }
                f.put('\n');
            }
        }
        // Resets just the entries this zone set. Without it, nodes shared with the next material
        // would look already numbered and be left out of its zone.
        for (int n : oldnode)
            newnode[size_t(n)] = 0;
        if (o.poll) o.poll();
    }
    return f.close() || failed();
}

#include "plots/TecplotWriter.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "domain/Domain.h"
#include "domain/Face.h"
#include "plots/PlotMesh.h"
#include "runtime/ExecError.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

// A double quote or line end would end a quoted text early for a reader.
std::string quoted_text(const std::string& s) {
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
                   const std::vector<TecField>& fields, const TecValue& value) {
    int materials = o.materials;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        if (m.cellmat.elem[c] <= 0) Exec_Error("Zero material index");
        materials = std::max(materials, int(m.cellmat.elem[c]));
    }
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), o.append ? "a" : "w"));
    if (!file) return false;
    FILE* f = file.get();
    const int dim = std::clamp(int(m.dim), 1, 3);
    if (!o.append) {
        std::string names;
        for (size_t i = 0; i < fields.size(); i++)
            names += (i ? ", " : "") + fields[i].name;
        fprintf(f, "TITLE=\"%s : %s\"\n", quoted_text(o.title).c_str(), quoted_text(names).c_str());
        fprintf(f, "VARIABLES=\"%s\"", quoted_text(o.coords[0]).c_str());
        for (int a = 1; a < dim; a++)
            fprintf(f, ",\"%s\"", quoted_text(o.coords[a]).c_str());
        for (const TecField& fd : fields)
            fprintf(f, ",\"%s\"", quoted_text(fd.name).c_str());
        fprintf(f, "\n");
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
                if (newnode[size_t(n)]) continue;
                oldnode.push_back(n);
                firstcell.push_back(c);
                newnode[size_t(n)] = int(oldnode.size());
            }
        }
        if (!oldnode.empty()) {
            std::string title = "MATERIAL " + std::to_string(mat);
            if (o.region_name)
                for (int r : mreglist)
                    if (std::string name = o.region_name(r); !name.empty()) title = name;
            fprintf(f, "ZONE N=%d E=%d ET=%s F=FEPOINT T=\"%s", int(oldnode.size()),
                    int(cells.size()), shapes[dim - 1], quoted_text(title).c_str());
            if (o.time_dependent) fprintf(f, " TIME=%g", o.time);
            fprintf(f, "\"\n");
            if (o.time_dependent) fprintf(f, "SOLUTIONTIME=%g STRANDID=%d\n", o.time, mat);
            for (size_t i = 0; i < oldnode.size(); i++) {
                const int n = oldnode[i];
                const DPoint3& p = m.pos.elem[n];
                fprintf(f, "%g ", p.x);
                if (dim > 1) fprintf(f, "%g ", p.y);
                if (dim > 2) fprintf(f, "%g ", p.z);
                DPoint3 at = p;
                if (o.radius_axis == 1 && at.x < o.tolerance) at.x = o.tolerance;
                if (o.radius_axis == 2 && at.y < o.tolerance) at.y = o.tolerance;
                for (size_t e = 0; e < fields.size(); e++)
                    fprintf(f, "%g ", value(int(e), n, firstcell[i], at));
                fprintf(f, "\n");
            }
            const bool tags = o.surftags && dim == 3 && m.validsides;
            for (int c : cells) {
                for (int k = 1; k <= per; k++)
                    fprintf(f, " %d", newnode[size_t(m.nodix(c, k))]);
                if (tags) {
                    fprintf(f, " : ");
                    for (int k = 1; k <= 4; k++) {
                        const int s = m.sidix(c, k);
                        const int id = s >= 1 && s <= m.nsides ? m.sbdid.elem[s] : 0;
                        const Face* face = id > 0 && m.domain ? m.domain->faces[id] : nullptr;
                        fprintf(f, " %d", face && face->shape == face_surface ? id : 0);
                    }
                }
                fprintf(f, "\n");
            }
        }
        for (int n : oldnode)
            newnode[size_t(n)] = 0;
        if (o.poll) o.poll();
    }
    return fflush(f) == 0 && !ferror(f);
}

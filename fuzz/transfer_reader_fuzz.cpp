// The transfer-file reader on an arbitrary file.  A file is either refused
// with its message (naming the file and a line) or gives a reader whose every
// link lies inside its own tables; an accepted file, written again, reads
// back with the same tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "transfer/Transfer.h"
#include "transfer/TransferWriter.h"

namespace {

void check_links(const Transfer& t) {
    const CompMesh& m = *t.mesh;
    for (int c = 1; c <= m.ncells; c++) {
        for (int k = 1; k <= m.vertices; k++) {
            const int n = m.nodix(c, k);
            if (n < 1 || n > m.nnodes) std::abort();
            const int a = m.nabor(c, k);
            if (a < -m.ncells || a > m.ncells) std::abort();
            if (m.dim >= 2 && (m.sidix(c, k) < 1 || m.sidix(c, k) > m.nsides)) std::abort();
        }
        if (m.dim == 3)
            for (int k = 1; k <= 6; k++)
                if (m.legix(c, k) < 1 || m.legix(c, k) > m.nlegs) std::abort();
    }
    for (int r = 1; r <= m.borderfeatures.length(); r++)
        for (int i = 1; i <= m.borderfeatures[r].len; i++)
            if (m.borderfeatures[r].key[i] < 1 || m.borderfeatures[r].key[i] > m.nnodes)
                std::abort();
}

// Fields of the reader handed back to the writer as coefficients.
struct ReadFields : TransferFieldSource {
    std::vector<const DVector*> rows;
    const DVector* coefficients(int f) const override { return rows[size_t(f)]; }
    double value(int, CellPoint&, int, int) override { return 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_logs();
    Transfer t;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!t.read_text(text, "fuzz.xfr")) {
        if (t.error_text.rfind("Invalid Transfer File\n 'fuzz.xfr':\n ", 0) != 0) std::abort();
        if (t.error_line < 1) std::abort();
        return 0;
    }
    check_links(t);

    TransferContent ct;
    ct.format = t.version >= 8 ? 8 : 7;
    ct.time_dependent = t.has_time;
    ct.time = t.time;
    ct.deltat = t.deltat;
    ct.materials = t.materials;
    ct.ngrid = t.ngrid;
    ReadFields fields;
    for (size_t v = 0; v < t.varnames.size(); v++) {
        ct.variables.push_back({t.varnames[v], t.isfieldvar[v] != 0, t.gdata[v]});
        if (t.isfieldvar[v]) fields.rows.push_back(&t.xdata[v]);
    }
    ct.history_times = t.history_times;
    ct.histories = t.histories;
    const std::string path = fuzz::scratch_folder() + "/again.xfr";
    std::string error;
    if (!TransferWriter::transfer_export(path, ct, *t.mesh, &fields, error)) std::abort();
    Transfer again;
    if (!again.read_file(path)) std::abort();
    const CompMesh &a = *t.mesh, &b = *again.mesh;
    if (a.nnodes != b.nnodes || a.ncells != b.ncells || a.nsides != b.nsides ||
        a.nlegs != b.nlegs || a.meshdof != b.meshdof)
        std::abort();
    for (int c = 1; c <= a.ncells; c++)
        for (int k = 1; k <= a.vertices; k++)
            if (a.nodix(c, k) != b.nodix(c, k)) std::abort();
    return 0;
}

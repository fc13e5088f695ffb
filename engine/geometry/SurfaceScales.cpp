// The mesh controls of the surfaces of an extrusion: which regions of a surface
// are meshed and which controls reach them, and the edge size profiles of
// neighbouring surfaces lowered from each other.
#include <algorithm>
#include <cmath>
#include <vector>

#include "domain/DomainSpec.h"
#include "geometry/ExtrudedDomain.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"

namespace {

double distance(const DPoint3& a, const DPoint3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// The box of an edge's profile points and its least size: no sample of the
// edge can lower a size x at p below the least size plus g times the distance
// from p to the box.
struct ProfileBound {
    DPoint3 lo = {0, 0, 0}, hi = {0, 0, 0};
    double least = 0;
    bool empty = true;

    explicit ProfileBound(const Edge& e) {
        const int n = std::min(e.fscale.length(), e.fpoint.length());
        for (int j = 1; j <= n; ++j) {
            const DPoint3& q = e.fpoint[j];
            if (empty) {
                lo = hi = q;
                least = e.fscale[j];
                empty = false;
                continue;
            }
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
            least = std::min(least, e.fscale[j]);
        }
    }
    double reach(const DPoint3& p) const {
        const double dx = std::max({lo.x - p.x, 0.0, p.x - hi.x});
        const double dy = std::max({lo.y - p.y, 0.0, p.y - hi.y});
        const double dz = std::max({lo.z - p.z, 0.0, p.z - hi.z});
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
};

void infer(Edge& a, const Edge& b, double g, const ProfileBound& bound) {
    const int n = std::min(a.fscale.length(), a.fpoint.length());
    const int m = std::min(b.fscale.length(), b.fpoint.length());
    if (bound.empty) return;
    const bool same_base = a.base.length() > 0 && b.base.length() > 0 && a.base[1] == b.base[1] &&
                           b.fdist.length() > 0;
    for (int i = 1; i <= n; ++i) {
        const DPoint3& p = a.fpoint[i];
        double s = a.fscale[i];
        if (bound.least + g * bound.reach(p) < s)
            for (int j = 1; j <= m; ++j)
                s = std::min(s, b.fscale[j] + g * distance(p, b.fpoint[j]));
        if (same_base) {
            DPoint3 q;
            const double h = b.scale_point_at(p, q);
            s = std::min(s, h + g * distance(p, q));
        }
        a.fscale[i] = s;
    }
}

} // namespace

int ExtrudedDomain::surface_density(int k) {
    TRACE_FN("DomainSpec::surface_density");
    Domain& S = *s.sheet(k);
    Domain* D = d;
    S.tol = s.tol;
    const int N = s.surface_total();
    int count = 0;
    for (int r = 1; r <= S.regions.count; ++r) {
        Region& reg = *S.regions[r];
        if (s.default_spacing) reg.spaces.add_unique((uint16_t)s.default_spacing);
        const int f = DomainSpec::map_at(s.sheetfacemap, k, r);
        if (!f || !D) {
            if (reg.kind == includereg) reg.kind = voidreg;
            continue;
        }
        const Face& face = *D->faces[f];
        merge_spaces(reg.spaces, face.spaces);
        bool include = false;
        for (int side : {face.left, face.right}) {
            const Region* R = D->regions[side];
            if (!R || R->kind != includereg) continue;
            merge_spaces(reg.spaces, R->spaces);
            include = true;
        }
        // A region the sheet above copies (a layer MERGEd or ALIGNed over it) is
        // meshed for that copy also where no volume touches it.
        if (!include && k < N)
            if (const Domain* U = s.sheet(k + 1))
                if (const int m = match_region(*U, reg))
                    include = U->merged_regions.find(m) || U->aligned_regions.find(m);
        if (!include) {
            reg.kind = voidreg;
            continue;
        }
        ++count;
    }
    if (count > 0) {
        const LayerTables& lt = s.layers;
        for (int e = 1; e <= S.edges.count; ++e) {
            Edge& edge = S.edges.at(e);
            for (int b : edge.base) {
                merge_spaces(edge.spaces, lt.sheetedgespaces.find(k, b));
                if (k < N) merge_spaces(edge.spaces, lt.layeredgespaces.find(k, b));
                if (k > 1) merge_spaces(edge.spaces, lt.layeredgespaces.find(k - 1, b));
            }
            if (const int E = DomainSpec::map_at(s.sheetedgemap, k, e); E && D)
                merge_spaces(D->edges.at(E).spaces, edge.spaces);
        }
    }
    return count;
}

void ExtrudedDomain::infer_edge_scale(Edge& a, const Edge& b, double g) {
    infer(a, b, g, ProfileBound(b));
}

void ExtrudedDomain::mix_edge_scale(int k) {
    TRACE_FN("DomainSpec::mix_edge_scale");
    Domain &A = *s.sheet(k), &B = *s.sheet(k + 1);
    const double g = ctx.grow2d();
    // Entry i - 1: the bound of edge i, kept current as the profiles drop.
    std::vector<ProfileBound> below, above;
    below.reserve((size_t)A.edges.count);
    above.reserve((size_t)B.edges.count);
    for (int i = 1; i <= A.edges.count; ++i)
        below.emplace_back(A.edges.at(i));
    for (int j = 1; j <= B.edges.count; ++j)
        above.emplace_back(B.edges.at(j));
    for (int i = 1; i <= A.edges.count; ++i) {
        Edge& a = A.edges.at(i);
        if (!a.live()) continue;
        for (int j = 1; j <= B.edges.count; ++j) {
            Edge& b = B.edges.at(j);
            if (b.live()) {
                infer(a, b, g, above[(size_t)j - 1]);
                below[(size_t)i - 1] = ProfileBound(a);
                infer(b, a, g, below[(size_t)i - 1]);
                above[(size_t)j - 1] = ProfileBound(b);
            }
            if (b.match_below == i) {
                infer(a, b, 0, above[(size_t)j - 1]);
                below[(size_t)i - 1] = ProfileBound(a);
                infer(b, a, 0, below[(size_t)i - 1]);
                above[(size_t)j - 1] = ProfileBound(b);
            }
        }
    }
    ctx.interrupt();
}

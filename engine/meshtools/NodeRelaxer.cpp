#include "meshtools/NodeRelaxer.h"

#include <algorithm>
#include <cmath>

#include "math/Geometry.h"
#include "mesh/CoreMesh.h"

namespace {

constexpr int initial_cells = 100;

// Slots of the two other nodes of a triangle after slot m, in cyclic order.
inline int next3(int m) {
    return m % 3 + 1;
}

} // namespace

NodeRelaxer::NodeRelaxer(CoreMesh& m, double s) : mesh(m), stiffness(s) {
    // a solves exp(2a)/s - 2a exp(a) + 1 = 0 (Newton from a = 1).
    a = 1;
    double change;
    do {
        const double e = std::exp(a);
        change = (e * e / stiffness - 2 * a * e + 1) / (2 * (1 - a) * e - (a + 1));
        a += change;
    } while (std::fabs(change) > 0.001);
    k = a / 2 * std::exp(-a);
    cellscale.name = "cellscale";
    normals.name = "relaxnormals";
    offsets.name = "relaxoffsets";
    products.name = "relaxproducts";
    ring.name = "relaxring";
    for (LVector& v : opposite)
        v.name = "opposite";
    system.Resize(3, 3, 3);
    size_buffers(initial_cells, 6);
}

void NodeRelaxer::size_buffers(int cells, int per_product) {
    // Grown to the cells plus 20 spare when a node has more than the buffers hold.
    const int cap = cells > cellscale.capacity() ? cells + 20 : cellscale.capacity();
    cellscale.resize(cells, cap);
    normals.resize(cells, cap);
    offsets.resize(cells, cap);
    products.resize(cells * per_product, cap * 6);
    for (LVector& v : opposite)
        v.resize(cells, cap);
    ring.resize(0, std::max(ring.capacity(), cap));
}

int NodeRelaxer::start_node(int n, int per_product) {
    const int K = mesh.nodecells[n].length();
    if (K > 0) size_buffers(K, per_product);
    return K;
}

void NodeRelaxer::cap_by_ring(int cells, int on_face, double f) {
    const DPoint3* pos = mesh.pos.elem;
    for (int j = 1; j <= cells; j++) {
        const DPoint3& nu = normals.elem[j];
        double sum = 0;
        int count = 0;
        for (int i = 1; i <= ring.length(); i++) {
            const int r = ring.elem[i];
            bool on = false;
            for (int l = 0; l < on_face; l++)
                on |= opposite[l].elem[j] == r;
            if (on) continue;
            const DPoint3& q = pos[r];
            const double e = nu.x * q.x + nu.y * q.y + nu.z * q.z - offsets.elem[j];
            sum += e * e;
            ++count;
        }
        if (count > 0) cellscale.elem[j] = std::min(cellscale.elem[j], std::sqrt(f * sum / count));
    }
}

void NodeRelaxer::newton(int n, int cells, int dims, double tolerance) {
    DPoint3& P = mesh.pos.elem[n];
    const DPoint3 before = P;
    iterations = 0;
    for (;;) {
        if (iterations == newton_limit) {
            P = before;
            return;
        }
        ++iterations;
        double g[3] = {0, 0, 0}, h[6] = {0, 0, 0, 0, 0, 0};
        for (int j = 1; j <= cells; j++) {
            const DPoint3& nu = normals.elem[j];
            const double s = cellscale.elem[j];
            const double u = (nu.x * P.x + nu.y * P.y + nu.z * P.z - offsets.elem[j]) / s;
            const double E = std::exp(-a * u);
            const double A = (2 * k * u - a * E) / s;
            const double w = (a * a * E + 2 * k) / (s * s);
            g[0] -= A * nu.x;
            g[1] -= A * nu.y;
            g[2] -= A * nu.z;
            const double* o = products.elem + 1 + (size_t)(j - 1) * (dims == 3 ? 6 : 3);
            if (dims == 3)
                for (int i = 0; i < 6; i++)
                    h[i] += w * o[i];
            else
                h[0] += w * o[0], h[1] += w * o[1], h[3] += w * o[2];
        }
        DPoint3 step = {0, 0, 0};
        if (dims == 3) {
            system(1, 1) = h[0], system(1, 2) = h[1], system(1, 3) = h[2];
            system(2, 1) = h[1], system(2, 2) = h[3], system(2, 3) = h[4];
            system(3, 1) = h[2], system(3, 2) = h[4], system(3, 3) = h[5];
            if (!system.solve3(step.x, step.y, step.z, g[0], g[1], g[2])) return;
        } else {
            const double det = h[0] * h[3] - h[1] * h[1];
            if (det == 0) return;
            step.x = (g[0] * h[3] - g[1] * h[1]) / det;
            step.y = (h[0] * g[1] - h[1] * g[0]) / det;
        }
        P.x += step.x;
        P.y += step.y;
        P.z += step.z;
        if (std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z) <= tolerance) return;
    }
}

void NodeRelaxer::move2(int n, const DVector* scales, double x) {
    const int K = start_node(n, 3);
    if (K == 0) return;
    const LVector& cells = mesh.nodecells[n];
    const DPoint3* pos = mesh.pos.elem;
    double sum = 0;
    for (int j = 1; j <= K; j++) {
        const int c = cells.elem[j];
        const int m = mesh.which_node(c, n);
        const int p = mesh.nodix(c, next3(m)), q = mesh.nodix(c, next3(next3(m)));
        opposite[0].elem[j] = p;
        opposite[1].elem[j] = q;
        ring.add_unique(p);
        ring.add_unique(q);
        const double dx = pos[q].x - pos[p].x, dy = pos[q].y - pos[p].y;
        const double l = std::sqrt(dx * dx + dy * dy);
        const DPoint3 nu = l > 0 ? DPoint3{-dy / l, dx / l, 0} : DPoint3{0, 0, 0};
        normals.elem[j] = nu;
        offsets.elem[j] = nu.x * pos[p].x + nu.y * pos[p].y;
        double* o = products.elem + 1 + (size_t)(j - 1) * 3;
        o[0] = nu.x * nu.x, o[1] = nu.x * nu.y, o[2] = nu.y * nu.y;
        const double h =
            scales ? (node_scale(scales, p) + node_scale(scales, n) + node_scale(scales, q)) / 3
                   : 1;
        cellscale.elem[j] = h;
        sum += x * h;
    }
    const double tolerance = 0.001 * sum / K;
    cap_by_ring(K, 2, 0.5);
    newton(n, K, 2, tolerance);
}

void NodeRelaxer::move3(int n, const DVector* scales, double x) {
    const int K = start_node(n, 6);
    if (K == 0) return;
    const LVector& cells = mesh.nodecells[n];
    const DPoint3* pos = mesh.pos.elem;
    double sum = 0;
    for (int j = 1; j <= K; j++) {
        const int c = cells.elem[j];
        const int m = mesh.which_node(c, n);
        int f[3];
        for (int l = 0; l < 3; l++) {
            f[l] = mesh.nodix(c, tet_face_nodes[m][l]);
            opposite[l].elem[j] = f[l];
            ring.add_unique(f[l]);
        }
        // The face's order puts the opposite node of a valid cell on the positive side.
        Plane3 plane;
        plane.through_points(pos[f[0]], pos[f[1]], pos[f[2]]);
        const DPoint3 nu = plane.n;
        normals.elem[j] = nu;
        offsets.elem[j] = plane.d;
        double* o = products.elem + 1 + (size_t)(j - 1) * 6;
        o[0] = nu.x * nu.x, o[1] = nu.x * nu.y, o[2] = nu.x * nu.z;
        o[3] = nu.y * nu.y, o[4] = nu.y * nu.z, o[5] = nu.z * nu.z;
        const double h = x * std::sqrt(node_scale(scales, n) *
                                       (node_scale(scales, f[0]) + node_scale(scales, f[1]) +
                                        node_scale(scales, f[2])) /
                                       3);
        cellscale.elem[j] = h;
        sum += h;
    }
    const double tolerance = 0.001 * sum / K;
    cap_by_ring(K, 3, 1);
    newton(n, K, 3, tolerance);
}

#!/usr/bin/python3
# Exact mass and stiffness matrices of the hierarchical P2 and P3 bases on an
# affine triangle and tetrahedron, integrated symbolically (sympy).  Run once;
# the output (reference.txt beside this script) is what the tests read.
#   vertex k:        lam_k
#   side/leg (a, b): 4 lam_a lam_b
#   cubic (a, b):    C lam_a lam_b (lam_b - lam_a), C = 10.392633701232565
#   bubble (a,b,c):  27 lam_a lam_b lam_c
import sympy as sp

C = sp.Rational(10.392633701232565)

tri = [(1, sp.Rational(1, 2)), (sp.Rational(7, 2), 1), (2, 3)]
tet = [(sp.Rational(1, 2), 0, 0), (2, sp.Rational(1, 2), sp.Rational(1, 4)),
       (sp.Rational(1, 4), 2, 0), (sp.Rational(1, 2), sp.Rational(1, 2), sp.Rational(5, 2))]

tri_pairs = [(2, 3), (1, 3), (1, 2)]
tri_edges = [(2, 3), (3, 1), (1, 2)]
tet_pairs = [(2, 3), (1, 3), (1, 2), (1, 4), (2, 4), (3, 4)]
tet_edges = [(2, 3), (3, 1), (1, 2), (4, 1), (4, 2), (4, 3)]
tet_bubbles = [(2, 3, 4), (1, 3, 4), (1, 2, 4), (1, 2, 3)]


def basis(d, order, lam):
    f = [lam[k] for k in range(1, d + 2)]
    pairs, edges = (tri_pairs, tri_edges) if d == 2 else (tet_pairs, tet_edges)
    if order >= 2:
        f += [4 * lam[a] * lam[b] for a, b in pairs]
    if order >= 3:
        f += [C * lam[a] * lam[b] * (lam[b] - lam[a]) for a, b in edges]
        bubbles = [(1, 2, 3)] if d == 2 else tet_bubbles
        f += [27 * lam[a] * lam[b] * lam[c] for a, b, c in bubbles]
    return f


def matrices(d, order, verts):
    xi = sp.symbols('x1:%d' % (d + 1))
    lam = {k: xi[k - 1] for k in range(1, d + 1)}
    lam[d + 1] = 1 - sum(xi)
    f = basis(d, order, lam)
    P = [sp.Matrix(v) for v in verts]
    J = sp.Matrix.hstack(*[P[k] - P[d] for k in range(d)])
    det = J.det()
    Jit = J.inv().T
    grads = [Jit * sp.Matrix([sp.diff(g, x) for x in xi]) for g in f]

    def integrate(e):
        e = sp.expand(e)
        if d == 2:
            r = sp.integrate(e, (xi[0], 0, 1 - xi[1]), (xi[1], 0, 1))
        else:
            r = sp.integrate(e, (xi[0], 0, 1 - xi[1] - xi[2]), (xi[1], 0, 1 - xi[2]), (xi[2], 0, 1))
        return r * abs(det)

    n = len(f)
    mass = [[integrate(f[i] * f[j]) for j in range(n)] for i in range(n)]
    stiff = [[integrate((grads[i].T * grads[j])[0]) for j in range(n)] for i in range(n)]
    return mass, stiff


def emit(name, m):
    n = len(m)
    print(name, n)
    for row in m:
        print(' '.join(repr(float(v)) for v in row))


for d, verts, order in [(2, tri, 2), (2, tri, 3), (3, tet, 2), (3, tet, 3)]:
    mass, stiff = matrices(d, order, verts)
    shape = 'triangle' if d == 2 else 'tetrahedron'
    emit('%s_p%d_mass' % (shape, order), mass)
    emit('%s_p%d_stiffness' % (shape, order), stiff)

#!/usr/bin/python3
# Generates the Delaunay fixtures of the mesh tests (run once by hand; needs
# Debian's python3-numpy and python3-scipy).  Output:
#   delaunay2d.txt: "V T E H", V lines "x y", T lines "n1 n2 n3 a1 a2 a3"
#   delaunay3d.txt: "V T E F", V lines "x y z", T lines "n1..n4 a1..a4"
# Nodes and cells are 1-based; a_k is the cell across the side opposite node k
# (0 on the hull).  Triangles are counter-clockwise, tetrahedra have positive
# volume (p4 - p1) . ((p2 - p1) x (p3 - p1)).  E is the number of distinct
# edges, H the number of hull edges, F the number of distinct triangular faces.
import numpy as np
from scipy.spatial import Delaunay

def reorient(simp, nab, pts, vol):
    s = simp.copy()
    a = nab.copy()
    neg = vol(pts, s) < 0
    s[neg, 0], s[neg, 1] = simp[neg, 1], simp[neg, 0]
    a[neg, 0], a[neg, 1] = nab[neg, 1], nab[neg, 0]
    assert (vol(pts, s) > 0).all()
    return s, a

def area(p, s):
    u = p[s[:, 1]] - p[s[:, 0]]
    v = p[s[:, 2]] - p[s[:, 0]]
    return u[:, 0] * v[:, 1] - u[:, 1] * v[:, 0]

def volume(p, s):
    u = p[s[:, 1]] - p[s[:, 0]]
    v = p[s[:, 2]] - p[s[:, 0]]
    w = p[s[:, 3]] - p[s[:, 0]]
    return np.einsum('ij,ij->i', w, np.cross(u, v))

def edges(s):
    k = s.shape[1]
    e = set()
    for i in range(k):
        for j in range(i + 1, k):
            e.update(zip(np.minimum(s[:, i], s[:, j]).tolist(), np.maximum(s[:, i], s[:, j]).tolist()))
    return len(e)

def faces(s):
    f = set()
    for drop in range(4):
        t = np.sort(np.delete(s, drop, axis=1), axis=1)
        f.update(map(tuple, t.tolist()))
    return len(f)

def write(name, head, pts, s, a):
    with open(name, 'w') as f:
        f.write(' '.join(map(str, head)) + '\n')
        for p in pts:
            f.write(' '.join('%.17g' % x for x in p) + '\n')
        for row, nb in zip(s + 1, a + 1):
            f.write(' '.join(map(str, row.tolist() + nb.tolist())) + '\n')

rng = np.random.default_rng(20261226)
p2 = rng.random((10000, 2))
d2 = Delaunay(p2)
assert len(d2.coplanar) == 0
s2, a2 = reorient(d2.simplices, d2.neighbors, p2, area)
write('delaunay2d.txt', [len(p2), len(s2), edges(s2), int((a2 < 0).sum())], p2, s2, a2)

p3 = rng.random((1500, 3))
d3 = Delaunay(p3)
assert len(d3.coplanar) == 0
s3, a3 = reorient(d3.simplices, d3.neighbors, p3, volume)
write('delaunay3d.txt', [len(p3), len(s3), edges(s3), faces(s3)], p3, s3, a3)

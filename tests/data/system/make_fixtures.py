#!/usr/bin/python3
# Writes the dense-report and equilibration fixtures of the global system's
# tests with numpy (run once; the outputs are committed beside this script).
import numpy as np

rng = np.random.default_rng(20261227)
here = __file__.rsplit("/", 1)[0]

# Condition numbers in the infinity norm of small matrices.
mats = []
n = 5
mats.append(np.array([[1.0 / (i + j + 1) for j in range(n)] for i in range(n)]))
mats.append(rng.uniform(-1, 1, (6, 6)) + 3 * np.eye(6))
t = 2 * np.eye(8) - np.eye(8, k=1) - np.eye(8, k=-1)
mats.append(t)
d = np.array([[1e4, 2, 0, 1], [3, 1e-2, 1, 0], [0, 1, 5e2, 2], [1, 0, 4, 3]])
mats.append(d)
with open(here + "/condition_matrices.txt", "w") as f:
    f.write("%d\n" % len(mats))
    for a in mats:
        f.write("%d %.17g\n" % (a.shape[0], np.linalg.cond(a, np.inf)))
        for row in a:
            f.write(" ".join("%.17g" % x for x in row) + "\n")


def equilibrate(a):
    a = a.copy()
    n = a.shape[0]
    dr = np.ones(n)
    dc = np.ones(n)
    passes = 0
    for p in range(1, 101):
        passes = p
        dmx = 0.0
        for j in range(n):
            rmax = np.max(np.abs(a[j, :]))
            cmax = np.max(np.abs(a[:, j]))
            g = 1 / np.sqrt(rmax)
            l = 1 / np.sqrt(cmax)
            dr[j] *= g
            dc[j] *= l
            a[j, :] *= g
            a[:, j] *= l
            dmx = max(dmx, abs(1 - l), abs(1 - g))
        if dmx <= 0.001:
            break
    return dr, dc, passes


# A 12 x 12 sparse matrix with entries over nine decades, every row and
# column occupied.
n = 12
a = np.zeros((n, n))
for i in range(n):
    a[i, i] = 10.0 ** rng.uniform(-4, 5)
    for j in rng.choice(n, 3, replace=False):
        a[i, j] = rng.choice([-1, 1]) * 10.0 ** rng.uniform(-4, 5)
dr, dc, passes = equilibrate(a)
scaled = np.diag(dr) @ a @ np.diag(dc)
assert np.all(np.abs(np.max(np.abs(scaled), axis=1) - 1) <= 0.005)
assert np.all(np.abs(np.max(np.abs(scaled), axis=0) - 1) <= 0.005)
with open(here + "/equilibration.txt", "w") as f:
    nz = np.argwhere(a != 0)
    f.write("%d %d %d\n" % (n, len(nz), passes))
    for i, j in nz:
        f.write("%d %d %.17g\n" % (i + 1, j + 1, a[i, j]))
    f.write(" ".join("%.17g" % x for x in dr) + "\n")
    f.write(" ".join("%.17g" % x for x in dc) + "\n")

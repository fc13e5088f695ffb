# The data of bench_data_export written by meshio (legacy VTK, ASCII) and by
# the netCDF4 module (netCDF classic, floats and doubles), in MB of file per
# second: median [min - max] of five runs. Run by hand with Debian's python3:
#   /usr/bin/python3 bench/data_export_meshio.py [n=1000] [folder=/tmp]
import os, sys, time
import numpy as np
import meshio, netCDF4

n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
folder = sys.argv[2] if len(sys.argv) > 2 else '/tmp'
h = 1.0 / (n - 1)
i, j = np.meshgrid(np.arange(n), np.arange(n))
pts = np.stack([i.ravel() * h, j.ravel() * h, np.zeros(n * n)], axis=1)
a = (j[:-1, :-1] * n + i[:-1, :-1]).ravel()
b, c = a + 1, a + n
d = c + 1
tri = np.concatenate([np.stack([a, b, d], 1), np.stack([a, d, c], 1)])
u = pts[:, 0] ** 2 + pts[:, 1]
print(len(pts), 'nodes,', len(tri), 'triangles')

def rate(write, path):
    t = []
    for _ in range(5):
        t0 = time.perf_counter(); write(); t.append(time.perf_counter() - t0)
    size = os.path.getsize(path) / 1e6
    t.sort()
    os.remove(path)
    return '%7.1f MB  %.1f [%.1f - %.1f] MB/s' % (size, size / t[2], size / t[-1], size / t[0])

vtk = os.path.join(folder, 'bench_meshio.vtk')
mesh = meshio.Mesh(pts.astype(np.float32), [('triangle', tri)], point_data={'u': u.astype(np.float32)},
                   cell_data={'material': [np.ones(len(tri), dtype=np.int32)]})
print('meshio VTK   ', rate(lambda: meshio.write(vtk, mesh, file_format='vtk', binary=False), vtk))

cdf = os.path.join(folder, 'bench_netcdf4.cdf')
x = np.linspace(0, 1, n)
for kind in ('f4', 'f8'):
    def write():
        f = netCDF4.Dataset(cdf, 'w', format='NETCDF3_CLASSIC')
        f.title = 'square'
        f.createDimension('x', n); f.createDimension('y', n)
        for name in ('x', 'y'):
            f.createVariable(name, kind, (name,))[:] = x
        v = f.createVariable('u', kind, ('x', 'y'))
        v.valid_range = np.array([0.0, 2.0]); v.missing_value = 9.999999933815813e36
        X, Y = np.meshgrid(x, x, indexing='ij')
        v[:] = X ** 2 + Y
        f.close()
    print('netCDF4 %s   ' % kind, rate(write, cdf))

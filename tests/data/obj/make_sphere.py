#!/usr/bin/python3
# Writes sphere.obj beside this file: Debian's gmsh meshes the surface of the
# sphere of radius 1 about the origin, meshio (python3-meshio) writes its
# triangles as an OBJ file.  Run once by hand; the test reads the result.
import os
import subprocess
import tempfile

import meshio

here = os.path.dirname(os.path.abspath(__file__))
with tempfile.TemporaryDirectory() as work:
    geo = os.path.join(work, "sphere.geo")
    msh = os.path.join(work, "sphere.msh")
    with open(geo, "w") as f:
        f.write('SetFactory("OpenCASCADE");\n'
                "Sphere(1) = {0, 0, 0, 1};\n"
                "Mesh.MeshSizeMin = 0.3;\n"
                "Mesh.MeshSizeMax = 0.3;\n")
    subprocess.run(["gmsh", "-2", "-v", "2", "-o", msh, geo], check=True)
    mesh = meshio.read(msh)
    triangles = [c for c in mesh.cells if c.type == "triangle"]
    out = meshio.Mesh(mesh.points, [("triangle", triangles[0].data)])
    meshio.write(os.path.join(here, "sphere.obj"), out, file_format="obj")

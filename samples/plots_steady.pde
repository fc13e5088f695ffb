{ A steady field on two regions with every kind of plot, its qualifiers and
  the data exports. }
TITLE 'Plots of a steady field'

SELECT
    ERRLIM = 1e-3
    VIEWPOINT(-1, -2, 30)

VARIABLES
    u

DEFINITIONS
    k = 1
    w = COMPLEX(u, 2*u)
    v = VECTOR(dx(u), dy(u))
    flux = -k*grad(u)

EQUATIONS
    div(k*grad(u)) + 4 = 0

BOUNDARIES
    REGION 'outer'
        START 'rim' (0,0)
        VALUE(u) = 0  LINE TO (2,0) TO (2,2) TO (0,2) TO CLOSE
    REGION 'core'
        START 'core' (0.5,0.5) LINE TO (1.5,0.5) TO (1.5,1.5) TO (0.5,1.5) TO CLOSE

MONITORS
    CONTOUR(u)
    ELEVATION(u) FROM (0,1) TO (2,1)

PLOTS
    GRID(x, y) PAINTREGIONS
    CONTOUR(u) PAINTED ZOOM(0, 0, 1) LEVELS = 0.1, 0.2, 0.3 PNG(1024, 2)
    CONTOUR(w) ON REGION 'core' EPS
    CONTOUR(u, 2*u) ON REGIONS 1, 2 FRAME(0, 0, 2, 2)
    CONTOUR(u) LOG(3) MONO RANGE(1e-3, 1) CONTOURS = 12
    FIELDMAP(u) FIELDLINES = 8
    CONTOUR FIELDMAP(u) NOTIPS
    SURFACE(u) VIEWANGLE(2, 60, 30) GRAY
    VECTOR(flux) NORM NOTIPS POINTS = 31
    VECTOR(dx(u), dy(u)) EXPORT FILE = "vectors.txt"
    ELEVATION(u, v) ON 'rim' LINE_INTEGRATE
        REPORT(u) AS "u on the rim"
    ELEVATION(u) FROM (0,0) TO (2,2) EXPORT(11) FORMAT "#x#b#1" AS "diagonal"
    SUMMARY("Values")
        REPORT integral(u) AS "u"
        REPORT(integral(u), 2*integral(u)) AS "pair"
        REPORT("plain text")
    GLCONTOUR(u)
    GLSURFACE(u)
    TABLE(u, dx(u)) POINTS = (21, 21) EXPORT ONLY (1, 2, 2)
    TRANSFER(u, k)
    TRANSFER6(u)
    TRANSFER()
    CDF(u)
    VTK(u, v) MERGE
    VTKLIN(u)
    TECPLOT(u)
    ACUMESH(u) FILE = "mesh.acu"

END

{ Poisson's equation on the rectangle [0,2] x [0,1] with the solution held at
  zero on the boundary, and the answer written to files: a monitor after each
  grid, and at the end a SUMMARY page of REPORT values, a TABLE of the solution
  on a grid and a VTK file of the mesh. }
TITLE 'Rectangle Poisson'

SELECT
    ERRLIM = 1e-5

VARIABLES
    u

EQUATIONS
    div(grad(u)) + 1 = 0

BOUNDARIES
    REGION 'rectangle'
        START 'outer' (0,0)
        VALUE(u) = 0
        LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE

MONITORS
    SUMMARY EXPORT FILE = "m_summary.txt"
        REPORT(val(u, 1, 0.5)) AS "u(1,0.5)"

PLOTS
    SUMMARY EXPORT FILE = "p_summary.txt"
        REPORT(val(u, 1, 0.5)) AS "u(1,0.5)"
        REPORT(integral(u))
        REPORT(1/8, 2, 1/4) AS "three values"
    TABLE(u) EXPORT(5, 3)
    VTK(u)

END

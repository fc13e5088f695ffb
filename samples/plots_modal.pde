{ Four modes of a square membrane: plots drawn per mode, and the summary page.
  The eigenvalues are 2, 5, 5 and 8 times pi^2. }
TITLE 'Plots of eigenmodes'

SELECT
    MODES = 4

VARIABLES
    u

EQUATIONS
    div(grad(u)) + lambda*u = 0

BOUNDARIES
    REGION 1
        START(0,0)
        VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE

PLOTS
    CONTOUR(u) PAINTED
    ELEVATION(u) FROM (0,0.5) TO (1,0.5)
    MODAL SUMMARY("Modes")
        REPORT integral(u)
    SUMMARY
        REPORT(integral(u*u))

END

{ Poisson's equation in the unit square with the solution held at zero on
  the whole boundary. }
TITLE 'Poisson square'

VARIABLES
    u

DEFINITIONS
    f = 1

EQUATIONS
    div(grad(u)) + f = 0

BOUNDARIES
    REGION 'square'
        START 'outer' (0,0)
        VALUE(u) = 0
        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE

END

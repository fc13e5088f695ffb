{ A strip whose left and right sides are the same boundary: the solution on
  the right side repeats the left side's.  The source varies along y only. }
TITLE 'Periodic strip'

VARIABLES
    u

DEFINITIONS
    L = 2

EQUATIONS
    div(grad(u)) + y = 0

BOUNDARIES
    REGION 'strip'
        START(0,0)
        VALUE(u) = 0   LINE TO (L,0)
        NATURAL(u) = 0 LINE TO (L,1) TO (0,1)
        PERIODIC(x+L)  LINE TO CLOSE

END

{ A one-dimensional bar on 0 < x < 1 with the solution given at both ends. }
TITLE 'Interval'

COORDINATES
    CARTESIAN1

VARIABLES
    u

EQUATIONS
    dxx(u) + 1 = 0

BOUNDARIES
    REGION 1
        START(0) POINT VALUE(u) = 0
        LINE TO (1) POINT VALUE(u) = 0

END

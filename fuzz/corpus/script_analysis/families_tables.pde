TITLE 'Tables, tabulations and value lists'
VARIABLES
    u
DEFINITIONS
    p = 2
    sq = TABULATE VS x(0, 1, 2, 3) : x*x + p
    gtab = TABULATE VS x(0, 1) VS y(0, 0.5, 1) : LIST((1, 2), (3, 4), (5, 6))
    spl = SPLINE TABULATE FOR u(0, 1 BY 1 TO 4) : LIST(0, 1, 4, 9, 16)
    smoothed = SMOOTH(p/10) TABULATE VS y(0, 1, 2) : y^3
    blocked = BLOCK(0.2) TABULATE VS x(0, 1, 2) : LIST(1, 2, 3)
    e = sq[2] + LOOKUP(sq, 1.5, 0) + gtab[1, 2]
    a = ARRAY(0, 0.25 BY 0.25 TO 1)
    m = MATRIX VERSUS x(0, 1) VERSUS y(0, 1, 2) : x + y
    s = SUM(i, 1, 3, a[i])
EQUATIONS
    u: div(grad(u)) + sq + spl = 0
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = smoothed + blocked LINE TO (3,0) TO (3,1) TO (0,1) TO CLOSE
END

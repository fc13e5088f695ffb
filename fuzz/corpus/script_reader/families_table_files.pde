VARIABLES
    u
DEFINITIONS
    data = SPLINE TABLE("a.inc", x)
    TABLEDEF("b.inc", first, second)
    k = data[1] + LOOKUP(data, 0.5, 0)
EQUATIONS
    u: div(grad(u)) = data
BOUNDARIES
    REGION 1
        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
END

TITLE 'Staged conduction with arrays and globals'
SELECT
    ERRLIM = 1e-4   NGRID = 12   STAGES = 3
COORDINATES
    XCYLINDER('Z','R')
VARIABLES
    temp(threshold = 0.01)
GLOBAL VARIABLES
    total
DEFINITIONS
    k = STAGED(1, 2, 4)
    a = ARRAY(1, 2, 3)
    m = MATRIX((1, 2), (3, 4))
    w = vector(1, 2)
    g(p, q) = p*q + sin(p)
    heat = IF z > 0.5 THEN 2 ELSE 1
    flux = -k*grad(temp)
    q = SUM(i, 1, 3, a[i])
    tmin = MIN(1, 2)  tmax = MAX(temp, 0)
    c = 0.5*(1 + tanh((z - 0.5)/0.1))
INITIAL VALUES
    temp = 0.5
    total = 0
EQUATIONS
    temp: div(k*grad(temp)) + heat = 0
    total: total = INTEGRAL(temp)
CONSTRAINTS
    INTEGRAL(temp) = 1
BOUNDARIES
    REGION 'plate'
        heat = 3
        START 'outer' (0,0)
        VALUE(temp) = 0
        LINE TO (1,0)
        NATURAL(temp) = -temp  LINE TO (1,1)
        CONTACT(temp) = 0.1*JUMP(temp) LINE TO (0,1) TO CLOSE
    REGION 2
        START(0.2,0.2) LINE TO (0.4,0.2) TO (0.4,0.4) TO (0.2,0.4) TO CLOSE
    FEATURE
        START(0.1,0.9) LINE TO (0.9,0.9)
    EXCLUDE
        START(0.6,0.6) ARC(RADIUS = 0.1) TO (0.8,0.6) TO CLOSE
    REPEAT i = 1 TO 3
        FEATURE START(i/4, 0.05) LINE TO (i/4, 0.15)
    ENDREPEAT
END

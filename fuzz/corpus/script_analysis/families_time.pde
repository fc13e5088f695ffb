TITLE 'Time dependence, resolve and debug'
SELECT
    PAINTED  ORDER = 2  REGRID = OFF
VARIABLES
    u
    v
DEFINITIONS
    D = 1e-3
    s = EXP(-((x-0.5)^2 + (y-0.5)^2)/0.01)
    uav = AREA_INTEGRAL(u)/AREA_INTEGRAL(1)
    dd = DX(u) + DYY(u) + CURL(v) + UPULSE(t-1, t-2)
INITIAL VALUES
    u = s
    v = 0
EQUATIONS
    u: dt(u) = D*del2(u) - u*v
    v: dt(v) = div(D*grad(v)) + u*v
RESOLVE (u)
BOUNDARIES
    REGION 1
        START(0,0)
        NATURAL(u) = 0  NATURAL(v) = 0
        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
        POINT VALUE(u) = 0
TIME 0 TO 10 BY 0.01
END

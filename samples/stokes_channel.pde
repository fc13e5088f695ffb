{ Slow viscous flow through a channel: the Stokes equations with a quadratic
  velocity (u, v) and a linear pressure p, the classical stable pairing of
  orders.  The parabolic inflow stays Poiseuille flow all along the channel and
  the pressure falls linearly, by 8 over its length. }
TITLE 'Stokes channel'

SELECT
    ORDER = 2        { the velocity's order; the pressure declares its own }
    REGRID = OFF

VARIABLES
    u
    v (THRESHOLD = 0.1)   { v is 0: the threshold sets the scale of its errors }
    p (LINEAR)

EQUATIONS
    u:  div(grad(u)) - dx(p) = 0
    v:  div(grad(v)) - dy(p) = 0
    p:  dx(u) + dy(v) = 0

BOUNDARIES
    REGION 1
        START(0,0)
        VALUE(u) = 0  VALUE(v) = 0  LINE TO (4,0)
        POINT VALUE(p) = 0
        NATURAL(u) = 0  NATURAL(v) = 0  LINE TO (4,1)
        VALUE(u) = 0  VALUE(v) = 0  LINE TO (0,1)
        VALUE(u) = y*(1-y)  VALUE(v) = 0  LINE TO CLOSE

PLOTS
    CONTOUR(p)
    VECTOR(u, v)
    SUMMARY
        REPORT(val(u, 2, 0.5)) AS "centre speed (0.25)"
        REPORT(val(p, 0, 0.5) - val(p, 4, 0.5)) AS "pressure drop (8)"

END

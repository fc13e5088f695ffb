{ A plate with curved sides: a rounded corner, a quarter circle traced as an
  implicit curve, and a spline through three points back to the start. }
TITLE 'Curved paths'

VARIABLES
    u

DEFINITIONS
    R = 3

EQUATIONS
    div(grad(u)) + 1 = 0

BOUNDARIES
    REGION 'plate'
        START 'outer' (0,0)
        VALUE(u) = 0
        LINE TO (3,0) FILLET = 0.25
        LINE TO (3,1)
        NATURAL(u) = 0
        CURVE(x^2 + (y-1)^2 = R^2) BY(+y) TO (0,4)
        VALUE(u) = 0
        SPLINE TO (-0.6,2.8) TO (0.3,1.4) TO CLOSE

END

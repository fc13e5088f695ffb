TITLE 'Boundaries from a surface mesh'
COORDINATES
    CARTESIAN3
VARIABLES
    u
EQUATIONS
    u: div(grad(u)) = 0
BOUNDARIES IMPORT OBJ 'a.inc'
END

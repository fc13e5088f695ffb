TITLE 'A rotated section'
COORDINATES
    YCYLINDER3
VARIABLES
    u
DEFINITIONS
    turn = 180
    hill = CYLINDER((0,0,0), (1,0,1), 1) + SPHERE((0,0,1), 2)
EQUATIONS
    u: div(grad(u)) = SIN(30 DEGREES) + TORADIANS(turn) + TODEGREES(1)
ROTATION
    SURFACE z = 0
    SURFACE 'half' z = turn
    SURFACE z = 6 RADIANS
BOUNDARIES
    REGION 1
        START(0.5,0) LINE TO (1,0) TO (1,1) TO (0.5,1) TO CLOSE
END

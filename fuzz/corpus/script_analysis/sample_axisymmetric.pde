{ Steady conduction in a solid cylinder of radius 1 and length 2, heated
  uniformly inside, its curved surface held cold. }
TITLE 'Heated cylinder'

COORDINATES
    YCYLINDER('R','Z')

VARIABLES
    temp

DEFINITIONS
    k = 1
    q = 10

EQUATIONS
    div(k*grad(temp)) + q = 0

BOUNDARIES
    REGION 1
        START(0,0)
        NATURAL(temp) = 0   LINE TO (1,0)
        VALUE(temp) = 0     LINE TO (1,2)
        NATURAL(temp) = 0   LINE TO (0,2) TO CLOSE

END

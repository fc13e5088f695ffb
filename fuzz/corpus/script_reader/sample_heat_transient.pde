{ Transient heat flow in a unit square starting from a cold plate: the left
  side is held hot, the others lose heat to the surroundings. }
TITLE 'Transient heat flow'

SELECT
    ERRLIM = 1e-3

VARIABLES
    temp

DEFINITIONS
    k = 0.5          { conductivity }
    rhocp = 2        { heat capacity per volume }
    h = 0.1          { film coefficient }

INITIAL VALUES
    temp = 0

EQUATIONS
    rhocp*dt(temp) = div(k*grad(temp))

BOUNDARIES
    REGION 1
        START(0,0)
        NATURAL(temp) = -h*temp   LINE TO (1,0) TO (1,1) TO (0,1)
        VALUE(temp) = 1           LINE TO CLOSE

TIME 0 TO 10

END

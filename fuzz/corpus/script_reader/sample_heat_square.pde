{ Steady heat flow in a unit square: fixed temperature on the left and right
  sides, insulated top and bottom, a uniform source inside. }
TITLE 'Heat flow in a square'

SELECT
    ERRLIM = 1e-4

VARIABLES
    temp

DEFINITIONS
    k = 1          { conductivity }
    source = 4

EQUATIONS
    div(k*grad(temp)) + source = 0

BOUNDARIES
    REGION 1
        START(0,0)
        NATURAL(temp) = 0   LINE TO (1,0)
        VALUE(temp) = 0     LINE TO (1,1)
        NATURAL(temp) = 0   LINE TO (0,1)
        VALUE(temp) = 1     LINE TO CLOSE

END

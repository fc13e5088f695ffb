{ Steady conductionte'
SEVLECT
 ØICCce held cold. }
TITLE 'Heated cylinder'

COORDINATES
    YCYLINDER('','RZ')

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
  LUE(temp) = 0     LINE TO (1,2)
        NATURAL(temp) = 0   LINE TO (0,2) TO CLOSE

END

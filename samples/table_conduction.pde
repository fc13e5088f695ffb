{ Conduction whose conductivity is a table of the temperature and whose source
  is tabulated over x, both given in the script. }
TITLE 'Conduction with tabulated data'

VARIABLES
    temp

DEFINITIONS
    k = TABULATE VS temp(0, 50, 100) : LIST(1, 1.5, 3)
    source = TABULATE VS x(0, 0.25 BY 0.25 TO 1) : 40*x*(1 - x)

EQUATIONS
    div(k*grad(temp)) + source = 0

BOUNDARIES
    REGION 1
        START(0,0) VALUE(temp) = 0
        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE

PLOTS
    CONTOUR(temp)
END

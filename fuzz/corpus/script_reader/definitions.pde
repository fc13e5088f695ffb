{ Definitions of every kind: constants, a user function, strings, a staged
  conductivity, materials with a default, and SELECT values computed from them. }
TITLE 'Definitions, materials and stages'

DEFINITIONS
    width = 2
    half = width/2
    peak(a, b) = a^2 + b/half
    plate = "steel plate"
    heated = ON
    k = STAGED(1, 10 BY 10 TO 40)
    rho

MATERIALS
    "steel": rho = 7.8  c = 0.45
    "copper": rho = 8.9  c = 0.39
    "DEFAULT": rho = 1  c = 1

SELECT
    ngrid = width + 8
    ERRLIM = STAGED(1e-3, 1e-4, 1e-4, 1e-5)
    stages = 4

VARIABLES
    temp

EQUATIONS
    div(k*grad(temp)) + peak(x, y) = 0

BOUNDARIES
    REGION 1
        USE MATERIAL "steel"
        START(0,0)
        VALUE(temp) = 0  LINE TO (width,0) TO (width,1) TO (0,1) TO CLOSE

PLOTS
    CONTOUR(temp)

END

{ Heat flow in time with plots at listed times and every few cycles, monitors,
  and time histories at points. }
TITLE 'Plots of a transient field'

VARIABLES
    temp

DEFINITIONS
    k = 0.5
    flux = -k*grad(temp)

INITIAL VALUES
    temp = 0

EQUATIONS
    2*dt(temp) = div(k*grad(temp))

BOUNDARIES
    REGION 1
        START(0,0)
        NATURAL(temp) = -0.1*temp   LINE TO (1,0) TO (1,1) TO (0,1)
        VALUE(temp) = 1             LINE TO CLOSE

TIME 0 TO 10

MONITORS
    FOR CYCLE = 5
        CONTOUR(temp)
        HISTORY(temp) AT (0.5, 0.5)

PLOTS
    FOR T = 1, 2 3 BY 1 TO ENDTIME
        CONTOUR(temp) PAINTED
        VECTOR(flux)
        ELEVATION(temp) FROM (0,0.5) TO (1,0.5)
            REPORT(integral(temp)) AS "heat"
        EXPORT RESTART
    FOR TIME = 10
        TABLE(temp)
        HISTORY(temp, 2*temp) WINDOW = 5 LOGLOG
        TIME_HISTORY(temp) AT (0.25, 0.25), (0.75, 0.75) WINDOW(2, 8) START = 1

HISTORIES
    HISTORY(integral(temp)) VS globalmax(temp)

END

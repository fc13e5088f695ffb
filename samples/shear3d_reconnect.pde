{ A moving tetrahedral mesh in a shear flow: the nodes of the unit cube, one
  extruded layer, move with the velocity (z - 1/2, 0, 0), so by t = 1 the top
  has slid half a unit one way and the bottom half a unit the other.
  RECONNECT swaps legs, splits long ones, inserts nodes into big cells, purges
  crowded nodes and recentres the rest after each step, carrying the solution
  into every cell it changes.  The field u moves with the flow. }
TITLE 'Shear flow on a reconnected tetrahedral mesh'

COORDINATES
    CARTESIAN3

SELECT
    NGRID = 3
    RECONNECT(PURGE, SWAP, INSERT, SPLIT, RECENTER)

VARIABLES
    xm = MOVE(x)
    u

INITIAL VALUES
    u = x + 2*y + 3*z

EQUATIONS
    xm: dt(xm) = z - 0.5
    u:  dt(u) + (z - 0.5)*dx(u) = 0

EXTRUSION
    z = 0, 1

BOUNDARIES
    REGION 1
        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) CLOSE

TIME 0 TO 1

PLOTS
    FOR T = 0.5, 1
        SUMMARY
            REPORT(integral(1))
            REPORT(integral(u))
END

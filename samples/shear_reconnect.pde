{ A moving mesh in a shear flow: the nodes of the unit square move with the
  velocity (y - 1/2, 0), so by t = 4 every cell is sheared fourfold.  RECONNECT
  keeps the mesh sound as it goes: after each step it swaps diagonals, splits
  stretched boundary sides, inserts nodes into long cells and purges crowded
  ones, carrying the solution into every cell it changes.  The field c moves
  with the flow, so its integral (and the area) stay what they were. }
TITLE 'Shear flow on a reconnected mesh'

SELECT
    ORDER = 2
    NGRID = 8
    RECONNECT(PURGE, SWAP, INSERT, SPLIT)

VARIABLES
    xm = MOVE(x)
    c

INITIAL VALUES
    c = (x - 0.5)^2 + 2*(y - 0.5)^2

EQUATIONS
    xm: dt(xm) = y - 0.5
    c:  dt(c) + (y - 0.5)*dx(c) = 0

BOUNDARIES
    REGION 1
        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) CLOSE

TIME 0 TO 4

PLOTS
    FOR T = 1 BY 1 TO ENDTIME
        GRID(x, y)
        CONTOUR(c)
    SUMMARY
        REPORT(INTEGRAL(c)) AS 'integral of c (1/4)'
        REPORT(INTEGRAL(1)) AS 'area (1)'

END

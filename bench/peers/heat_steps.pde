{ The time-run figure: the heat equation on the unit disk at about 100,000
  linear unknowns on fixed steps of 1e-4 (the peer is heat_steps.edp).  Run
  it with END TIME 2e-3 and 4e-3: the difference of the two runs' CPU times
  over 20 steps is the CPU per step. }
TITLE 'heat steps'
SELECT
    ORDER = 1
    REGRID = OFF
    FIXDT = ON
VARIABLES
    u
INITIAL VALUES
    u = 1 - x^2 - y^2
EQUATIONS
    dt(u) = div(grad(u)) + 4
BOUNDARIES
    REGION 1
        MESH_SPACING = 0.0058
        START(1,0) VALUE(u) = 0
        ARC(CENTER = 0,0) ANGLE = 360
TIME 0 TO 2e-3 BY 1e-4
END

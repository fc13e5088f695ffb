{ The Bratu problem u'' + exp(u) = 0 on 0 < x < 1 with u = 0 at both ends:
  its lower branch has u(1/2) = 2 ln cosh(t/4) = 0.1405392, t = sqrt(2) cosh(t/4). }
TITLE 'Bratu'

COORDINATES
    CARTESIAN1

SELECT
    ERRLIM = 1e-5

VARIABLES
    u

EQUATIONS
    dxx(u) + exp(u) = 0

BOUNDARIES
    REGION 1
        START(0) POINT VALUE(u) = 0
        LINE TO (1) POINT VALUE(u) = 0

END

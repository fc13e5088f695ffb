{ Two coupled reaction-diffusion fields in a rectangle: u is produced by a
  source and turned into v, which decays. }
TITLE 'Two coupled fields'

VARIABLES
    u
    v

DEFINITIONS
    du = 1
    dv = 0.2
    rate = 3
    decay = 0.5

EQUATIONS
    u:  div(du*grad(u)) - rate*u + 1 = 0
    v:  div(dv*grad(v)) + rate*u - decay*v = 0

BOUNDARIES
    REGION 1
        START(0,0)
        VALUE(u) = 0   VALUE(v) = 0   LINE TO (2,0)
        NATURAL(u) = 0 NATURAL(v) = 0 LINE TO (2,1) TO (0,1) TO CLOSE

END

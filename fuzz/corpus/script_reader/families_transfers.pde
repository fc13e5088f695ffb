TITLE 'Transfer files and a restart'
VARIABLES
    u
DEFINITIONS
    name = "a.inc"
    TRANSFER(name, t1, t2)
    TRANSFERMESH("b.inc", t3)
    w = t1 + t2*t3
EQUATIONS
    u: div(grad(u)) = w
INITIAL VALUES
    u = EVAL(w, 0.5, 0.5)
BOUNDARIES
    REGION 1
        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
END

{ An annulus of two paths: the outer circle of the ring, one 360-degree arc,
  and the circle of the hole, an EXCLUDE region drawn as four quarter arcs. }
TITLE 'Annulus'

VARIABLES
    temp

EQUATIONS
    div(grad(temp)) = 0

BOUNDARIES
    REGION 'ring'
        START 'outer' (2,0)
        VALUE(temp) = 0
        ARC(CENTER = 0,0) ANGLE = 360
    EXCLUDE 'hole'
        START 'inner' (1,0)
        ARC(CENTER = 0,0) TO (0,1) TO (-1,0) TO (0,-1) TO CLOSE

END

{ A disk of radius 1 bounded by one 360-degree arc, split into pieces of at
  most ARCBREAK half turns. }
TITLE 'Disk by one arc'

SELECT
    ARCBREAK = 0.5

VARIABLES
    u

EQUATIONS
    div(grad(u)) + 4 = 0

BOUNDARIES
    REGION 'disk'
        START 'rim' (1,0)
        VALUE(u) = 0
        ARC(CENTER = 0,0) ANGLE = 360

END

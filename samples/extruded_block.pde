{ A square extruded into two layers of different conductivity, held at 0 below
  and 1 above. }
TITLE 'A block of two layers'

COORDINATES
    CARTESIAN3

VARIABLES
    temp

DEFINITIONS
    k = 1

EQUATIONS
    div(k*grad(temp)) = 0

EXTRUSION
    SURFACE 'bottom' z = 0
    LAYER 'lower'
    SURFACE 'middle' z = 0.5
    LAYER 'upper'
    SURFACE 'top' z = 1

BOUNDARIES
    SURFACE 'bottom' VALUE(temp) = 0
    SURFACE 'top' VALUE(temp) = 1
    REGION 1
        LAYER 'upper' k = 10
        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE

PLOTS
    CONTOUR(temp) ON z = 0.5
END

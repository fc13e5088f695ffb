{ A layered block: plots on cut planes, surfaces and layers of an extrusion. }
TITLE 'Plots of an extruded block'

COORDINATES
    CARTESIAN3

VARIABLES
    temp

EQUATIONS
    div(grad(temp)) + 1 = 0

EXTRUSION
    SURFACE 'bottom' z = 0
        LAYER 'lower'
    SURFACE 'middle' z = 0.5
        LAYER 'upper'
    SURFACE 'top' z = 1

BOUNDARIES
    SURFACE 'bottom' VALUE(temp) = 0
    SURFACE 'top' VALUE(temp) = 0
    REGION 1
        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE

PLOTS
    CONTOUR(temp) ON z = 0.5
    CONTOUR(temp) ON x = 0.25 PAINTED
    CONTOUR(temp) ON SURFACE 'top'
    CONTOUR(temp) ON SURFACE 2 ZOOM(0, 0, 0, 1, 1, 1)
    SURFACE(temp) ON 'middle' VIEWPOINT(2, 2, 30)
    GRID(x, y, z) ON LAYER 'lower'
    GRID(x, y, z) ON LAYERS 1, 2 VIEWANGLE(3, 45, 30)
    GLGRID(x, y, z)
    ELEVATION(temp) FROM (0,0,0) TO (1,1,1)
    VTK(temp)

END

TITLE 'An extruded block with layers and surface functions'
SELECT
    RECONNECT(ON)
COORDINATES
    CARTESIAN3
VARIABLES
    u v
DEFINITIONS
    k = 1 c
    top = 2 + x/10
MATERIALS
    'steel': c = 45
    'DEFAULT': c = 1
EQUATIONS
    u: div(k*grad(u)) = 0
    v: div(grad(v)) = u
PERIODIC EXTRUSION
    SURFACE 'floor' z = PLANE((0,0,0), (1,0,0), (0,1,0))
    LAYER 'base'
    SURFACE 'mid' z = 1
    LAYER 'roof'
    SURFACE 'top' z = top
BOUNDARIES
    SURFACE 'floor' VALUE(u) = 0
    SURFACE 3 NATURAL(u) = 1
    REGION 1
        LAYER 'base' k = 2 USE MATERIAL 'steel' MESH_SPACING = 0.1 INACTIVE(v) RECONNECT(OFF)
        LAYER 2 EXPLICIT(v) = 1 ALIGN_MESH
        START(0,0) LINE TO (2,0) LAYER 1 VALUE(v) = 1 MERGE LINE TO (2,1) TO (0,1) TO CLOSE
    LIMITED REGION 2
        LAYER 2 VOID
        SURFACE 2 VALUE(u) = 3
        START(2,0) LINE TO (3,0) TO (3,1) TO (2,1) TO CLOSE
END

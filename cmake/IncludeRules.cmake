# Which folder ("room") may include which.  A source includes headers by their
# room ("sparse/SparseMatrix.h"); it may name its own room and the rooms listed
# for it here, nothing else.  The lists say the layering: baselib's rooms from
# the bottom up, then the engine's rooms, which may use all of baselib.
# cmake/CheckIncludes.cmake reads this file; the test include_directions runs it.

# baselib (morvane_base)
set(MORVANE_ROOM_baselib/runtime "")
set(MORVANE_ROOM_baselib/containers "runtime")
set(MORVANE_ROOM_baselib/math "runtime;containers")
set(MORVANE_ROOM_baselib/text "runtime;containers")
set(MORVANE_ROOM_baselib/linalg "runtime;containers;math")
set(MORVANE_ROOM_baselib/settings "runtime;containers;text")
set(MORVANE_ROOM_baselib/sparse "runtime;containers;math;linalg;settings")
set(MORVANE_ROOM_baselib/tables "runtime;containers;math;linalg;sparse")
set(MORVANE_ROOM_baselib/fe "runtime;containers;math;linalg")
set(MORVANE_BASE_ROOMS "runtime;containers;math;text;linalg;settings;sparse;tables;fe")

# drawing (morvane_drawing), bottom-up: plot styles, palette and view points;
# display lists; the vector exporters; the canvas.  Each may use all of
# baselib; every engine room may use all of them (cmake/CheckIncludes.cmake).
set(MORVANE_ROOM_drawing/style "")
set(MORVANE_ROOM_drawing/lists "style")
set(MORVANE_ROOM_drawing/export "style;lists")
set(MORVANE_ROOM_drawing/canvas "style;lists;export")
set(MORVANE_DRAWING_ROOMS "style;lists;export;canvas")

# engine (morvane_engine): its rooms in one strict order, from the bottom up.
# A room may include every baselib room and the engine rooms before it in
# MORVANE_ENGINE_ORDER, nothing after it.  A new room takes its place in the
# order when its folder is made (the check refuses a room without a folder);
# docs/architecture.md says where the planned rooms go.
set(MORVANE_ENGINE_ORDER
  problem     # the problem object and the records of the run
  trees       # expression trees, operators, symbols and the built-in names
  shapes      # edge shapes: arcs, cubic spline pieces, implicit-curve polylines
  layers      # periodic maps and the per-layer records of extruded domains
  vocabulary  # parameters, boundary-condition sets, data tables, REPEAT loops
  symbolic    # classification, simplification, modifier, differentiation
  domain      # the boundary representation of the domain
  mesh        # the mesh topology and the computational mesh
  meshtools   # point location, box grids, node relaxation
  refine      # cell splits and merges, adaptive refinement
  evaluation  # the evaluator, ARRAY and MATRIX values, quadrature
  plotrecords # plot objects and kinds, plot domains, plot times
  curves      # the curve tracer, implicit-curve edges, surface pushes
  meshshape   # size field, smoothing and stretching, side scans
  geometry    # domain analysis, periodic maps, size features, domain pictures
  meshgen     # edge layout, mesh completion, periodic and contact images, the grid steps
  front       # the two-dimensional advancing front and its working mesh
  extrusion   # the surface meshes of extruded domains and the three-dimensional grid step
  analysis    # the equation analysis of a problem
  reader      # the parse-time store, scanner, grammar tables, table files
  objimport   # OBJ surface meshes: the reader, the regions and faces, the volume mesh
  system      # the global system: numbering, boundary tables, reduction, solve
  fits        # fit projection, SAVE, LUMP, integrals: the evaluation of fit records
  assembly    # matrix and residual assembly, variable ranges, the stored solutions
  script      # the parser driver, the statement actions, the parse step
  solve       # the solvers and the error measures
  reconnect   # mesh reconnection of moving meshes: the driver and the operations
  timestep    # the time-dependent stage: backward-difference steps, step control, time plots
  transfer    # transfer files: writer, reader, mesh import, restart files
  plots       # plot meshes and the data-export writers
  exports     # plot scheduling, text exports, the export items' files
  plotmeshes  # plot meshes of plot domains, their pre-validation, grid mapping
  graphics    # the frame of plot pictures, summary pages
  contours    # contour and field-line tracing, contour plots, the plane grid export
  fieldplots  # surface, vector and grid pictures of plane plot domains
  lineplots   # line plot meshes, elevation, array and 1D mesh plots, line exports
  histories   # history sampling, saving across stages, history pictures
  job)        # job control: the job thread, stages, task queue
set(below "")
foreach(room ${MORVANE_ENGINE_ORDER})
  set(MORVANE_ROOM_engine/${room} "${below}")
  list(APPEND below ${room})
endforeach()
unset(below)

# WxW (the interactive program, morvane_wxw): its rooms in one strict order,
# from the bottom up.  Each may use all of baselib, drawing and the engine,
# and the WxW rooms before it.
set(MORVANE_WXW_ORDER
  imports # drawings converted into scripts (no windows of its own)
  dialogs # question dialogs, about box, agreement, help viewer, preferences, fonts
  editor  # the script editor page
  views   # plot panel and side panel of a job's plot page
  shell   # pages, notebook and task pump, main window, the window services
  app)    # the application object: start-up, main loop, shutdown
set(below "")
foreach(room ${MORVANE_WXW_ORDER})
  set(MORVANE_ROOM_WxW/${room} "${below}")
  list(APPEND below ${room})
endforeach()
unset(below)

# Programs sit on top of everything.
set(MORVANE_ROOM_console "*")
set(MORVANE_ROOM_bench "*")
set(MORVANE_ROOM_tools "*")

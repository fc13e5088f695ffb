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

# engine (morvane_engine): each room lists the engine rooms it may use, on top
# of every baselib room.  `problem` (the problem object and the records every
# stage reads) is the bottom; expressions, script, domain and mesh form one
# layer, since their records refer to each other (trees carry symbols, the
# domain carries trees and boundary-condition sets, the evaluator reads the
# mesh); mesh generation, solution and plots sit above it, job control on top.
set(MORVANE_ROOM_engine/problem "")
set(MORVANE_ROOM_engine/expr "problem;script;domain;mesh")
set(MORVANE_ROOM_engine/script "problem;expr;domain;mesh")
set(MORVANE_ROOM_engine/domain "problem;expr;script")
set(MORVANE_ROOM_engine/mesh "problem;expr;script;domain")
set(MORVANE_ROOM_engine/meshgen "problem;expr;script;domain;mesh")
set(MORVANE_ROOM_engine/solve "problem;expr;script;domain;mesh;meshgen")
set(MORVANE_ROOM_engine/plots "problem;expr;script;domain;mesh;meshgen;solve")
set(MORVANE_ROOM_engine/job "problem;expr;script;domain;mesh;meshgen;solve;plots")

# Programs sit on top of everything.
set(MORVANE_ROOM_console "*")
set(MORVANE_ROOM_WxW "*")
set(MORVANE_ROOM_bench "*")
set(MORVANE_ROOM_tools "*")

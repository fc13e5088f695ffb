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

# engine (morvane_engine): each room lists the engine rooms it may use, on top
# of every baselib room.  `problem` (the problem object and the records every
# stage reads) is the bottom; expressions, script, domain and mesh form one
# layer, since their records refer to each other (trees carry symbols, the
# domain carries trees and boundary-condition sets, the evaluator reads the
# mesh); mesh generation, solution and plots sit above it, job control on top.
set(MORVANE_ROOM_engine/problem "")
set(MORVANE_ROOM_engine/trees "")
set(MORVANE_ROOM_engine/vocabulary "trees")
set(MORVANE_ROOM_engine/symbolic "trees;vocabulary")
set(MORVANE_ROOM_engine/evaluation "trees;vocabulary;symbolic;domain;mesh")
set(MORVANE_ROOM_engine/analysis "problem;trees;vocabulary;symbolic;domain;mesh;evaluation")
set(MORVANE_ROOM_engine/reader "problem;trees;vocabulary;symbolic;domain;mesh;evaluation;analysis")
set(MORVANE_ROOM_engine/script "problem;analysis;domain;mesh;trees;vocabulary;symbolic;evaluation;reader")
set(MORVANE_ROOM_engine/domain "problem;analysis;script;trees;vocabulary;symbolic;evaluation;reader")
set(MORVANE_ROOM_engine/mesh "problem;analysis;script;domain;trees;vocabulary;symbolic;evaluation;reader")
set(MORVANE_ROOM_engine/meshgen "problem;analysis;script;domain;mesh;trees;vocabulary;symbolic;evaluation;reader")
set(MORVANE_ROOM_engine/solve "problem;analysis;script;domain;mesh;meshgen;trees;vocabulary;symbolic;evaluation;reader")
set(MORVANE_ROOM_engine/plots "problem;analysis;script;domain;mesh;meshgen;solve;trees;vocabulary;symbolic;evaluation;reader")
set(MORVANE_ROOM_engine/job "problem;analysis;script;domain;mesh;meshgen;solve;plots;trees;vocabulary;symbolic;evaluation;reader")

# Programs sit on top of everything.
set(MORVANE_ROOM_console "*")
set(MORVANE_ROOM_WxW "*")
set(MORVANE_ROOM_bench "*")
set(MORVANE_ROOM_tools "*")

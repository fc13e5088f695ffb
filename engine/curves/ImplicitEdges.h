// Edges along implicit curves F(x, y) = 0 (or F = F(start) in level mode): their
// makers on the domain's edge list, which trace the curve between two joints, and
// the division of a long curve into pieces of at most a quarter turn.
#pragma once

#include <vector>

class Differentiator;
class Domain;
class Edge;
class EdgeList;
class Modifier;
class Simplifier;
class TextLoc;
class Tree;
struct DomainTolerance;

// What making a curve needs of the expression engine.
struct CurveTools {
    Modifier* modifier; // substitutes the script's parameters; null: the tree as given
    Simplifier& simplifier;
    Differentiator& differentiator;
};

// Option bits of the reader: 0 to 3 the direction code, 4 and 5 level mode.
constexpr int curve_direction_bits = 15;
constexpr int curve_level_bits = 16 | 32;

namespace curves {

// The edge along F = 0 from joint start to joint end: an existing implicit edge of the
// same (substituted) function between the two joints is reused (negative when it runs
// from end to start, its names gaining the name); otherwise a new edge is traced.
// Errors: "Start point is not on the curve.", "End point is not on the curve.",
// "Cannot follow curve from a singularity..." and a curve that does not reach its end.
int make_implicit_edge(EdgeList& edges, int start, int end, const Tree* function, int bits,
                       DomainTolerance& tol, const char* name, CurveTools& tools);
// Sets up the edge's curve from the function and traces it; returns the traced length.
double make_icurve(Edge& e, int start, int end, const Tree* function, double tolerance,
                   CurveTools& tools);
// Traces the edge's curve again between the two joints; returns the new length.
double remake_icurve(Edge& e, int start, int end);
// An edge between two joints on the curve of edge source, traced with its settings.
int segment_implicit_edge(EdgeList& edges, int start, int end, int source, DomainTolerance& tol);
// Cuts a newly made implicit edge into k = floor(2 turning / pi) + 1 pieces of equal
// turning at new joints (given the source position at); edge e becomes the last
// piece.  Returns the pieces in path order.
std::vector<int> divide_implicit_edge(Domain& d, int e, const TextLoc& at);

} // namespace curves

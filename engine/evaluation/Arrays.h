// Array values: trees of Array class evaluated whole, element by element, into
// a 1-based DVector at the evaluator's current location.
#pragma once

class DVector;
class Evaluator;
class Tree;

namespace arrays {
// The array value of t into out; returns the value class of the result
// (0 for a scalar, held as a one-element array, 4 for an array, 5 for a
// matrix-vector product).
int eval_array(Evaluator& e, DVector& out, const Tree* t);
int array_unop(Evaluator& e, DVector& out, const Tree* node);
int array_binop(Evaluator& e, DVector& out, const Tree* node);
} // namespace arrays

namespace arrays {
// The unary functions whose value is the same for scalars and array elements
// (no guard of their own); false for any other operator.
bool common_unop(const Tree* node, double v, double& out);
// One element of an element-wise unary function (shared with the matrices).
double element_unop(const Tree* node, double v);
// One element of a binary combination; scalar_left marks a scalar left operand.
double element_binop(const Tree* node, const Tree* right, double a, double b, bool scalar_left,
                     const char* refusal);
} // namespace arrays

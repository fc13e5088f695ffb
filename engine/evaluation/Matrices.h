// Matrix values: trees of Matrix class evaluated whole into a 1-based DMatrix
// at the evaluator's current location.
#pragma once

class DMatrix;
class Evaluator;
class Tree;

namespace Matrices {
// The matrix value of t into out; returns the value class (0 scalar as 1 x 1, 5 matrix).
int eval_matrix(Evaluator& e, DMatrix& out, const Tree* t);
int matrix_unop(Evaluator& e, DMatrix& out, const Tree* node);
int matrix_binop(Evaluator& e, DMatrix& out, const Tree* node);
} // namespace Matrices

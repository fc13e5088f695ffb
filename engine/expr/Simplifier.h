// Algebraic simplification of expression trees: constant folding, neutral
// elements, signs moved outward, cancelled and collected factors.  Trees are
// rewritten in place; callers take the returned root.
#pragma once

#include <cstdint>

#include "expr/Tree.h"

// The solution controls simplification reads.
struct SimplifySettings {
    bool dont_simplify = false; // DONTSIMPLIFY: trees pass unchanged
    bool domulmul = true;       // DOMULMUL: collect common factors of products
    bool dodivdiv = false;      // DODIVDIV: collect common denominators
};

class Simplifier {
public:
    static constexpr const char* caption = "Expression Simplifier";

    explicit Simplifier(const SimplifySettings& settings) : settings(settings) {}

    // The simplified tree; `changed` is set to 1 when anything was rewritten (never cleared).
    Tree* simplify(Tree* tree, uint8_t& changed);
    Tree* simplifier(Tree* node, uint8_t& changed);

    // Folded values of one- and two-operand functions of constants.
    double funeval(const Tree* node, double c) const;
    double funeval2(const Tree* node, double a, double b) const;

private:
    // Each rule returns the node that takes the old one's place and sets `rewrote`.
    Tree* rule(Tree* t, bool& rewrote, bool& final);
    Tree* negations(Tree* t, bool& rewrote);
    Tree* intpowers(Tree* t, bool& rewrote);
    Tree* powerfuns(Tree* t, bool& rewrote);
    Tree* sums(Tree* t, bool& rewrote);
    Tree* differences(Tree* t, bool& rewrote);
    Tree* products(Tree* t, bool& rewrote);
    Tree* mult_signs(Tree* t, bool& rewrote);
    Tree* quotients(Tree* t, bool& rewrote);
    Tree* relations(Tree* t, bool& rewrote);
    bool left_cancel(Tree*& numerator, const Tree* factor);
    Tree* collect(Tree* t, int code, bool& rewrote);

    SimplifySettings settings;
};

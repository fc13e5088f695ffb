// Test helper: the value of a scalar tree of + - * / ^, SQR, ABS and negation, from the
// definitions of the operators; leaves other than constants are asked of a callback.
// A shared subtree (subdef) is evaluated once.
#pragma once

#include <cmath>
#include <functional>
#include <unordered_map>

#include <gtest/gtest.h>

#include "trees/Tree.h"
#include "support/TreeBuild.h"

namespace tb {

class ScalarValue {
public:
    explicit ScalarValue(std::function<double(const Tree*)> leaf) : leaf(std::move(leaf)) {}

    double operator()(const Tree* t) {
        auto c = [&](int k) { return (*this)(t->child(k)); };
        switch (t->op) {
        case op::realzero:
            return 0;
        case op::realval:
            return t->value();
        case op::subdef: {
            auto it = known.find(t);
            if (it != known.end()) return it->second;
            return known[t] = c(1);
        }
        case op::subref:
            return (*this)(t->target());
        case op::negateop:
            return -c(1);
        case op::square:
            return c(1) * c(1);
        case op::abs:
            return std::fabs(c(1));
        case op::addop:
            return c(1) + c(2);
        case op::subop:
            return c(1) - c(2);
        case op::mulop:
            return c(1) * c(2);
        case op::divop:
            return c(1) / c(2);
        case op::powerop:
            return std::pow(c(1), c(2));
        case op::intpower:
            return std::pow(c(1), t->index);
        default:
            if (t->arity == 0) return leaf(t);
            ADD_FAILURE() << "no value for " << print(t);
            return NAN;
        }
    }

private:
    std::function<double(const Tree*)> leaf;
    std::unordered_map<const Tree*, double> known;
};

} // namespace tb

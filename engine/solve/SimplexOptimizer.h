// The Nelder-Mead search of MINIMIZE and MAXIMIZE: a simplex over the scaled
// optimisation variables that proposes one point per stage and takes the
// objective value of each proposal back (always minimising: a MAXIMIZE
// objective is handed in negated).
#pragma once

#include <cstddef>
#include <vector>

class SimplexOptimizer {
public:
    struct Variable {
        double start = 0, scale = 1;
        double lower = -1e300, upper = 1e300;
        bool bounded = false;
    };

    const double reflection = 0.9, contraction = 0.6, expansion = 1.8, shrink = 0.5;
    const double initial_step = 0.5; // in scaled coordinates

    std::vector<Variable> variables;
    double value_tolerance = 0, size_tolerance = 0; // the latter squared
    int d = 0, n = 0;
    std::vector<std::vector<double>> vertices; // 1..n, each 0..d-1
    std::vector<double> values;                // 1..n
    int highest = 0, second = 0, lowest = 0;
    double size = 0;
    int state = 0; // 1 evaluate vertices, 2 reflected, 3 expanded, 4 contracted pending
    int next_vertex = 0, skip_vertex = 0;
    bool active = false;
    int repeats = 0;
    std::vector<double> output, previous; // the last proposals in parameter units

    void reset();
    // The start simplex around the variables' start values.
    void start(double value_tol, double size_tol);
    // Ranks the simplex and returns the next point (parameter units).
    const std::vector<double>& next_point();
    // The objective value of the point last proposed.
    void step(double f);
    // The search is done: the values or the simplex are within the tolerances,
    // or clamped proposals repeated three times.
    bool converged() const;
    // The lowest vertex of the last ranking into the output vector.
    void take_best();
    double lowest_value() const { return values.empty() ? 0 : values[(std::size_t)lowest]; }
    double highest_value() const { return values.empty() ? 0 : values[(std::size_t)highest]; }

private:
    std::vector<double> centroid_, reflected_, expanded_, contracted_;
    double f_r_ = 0;
    void rank();
};

/*
 * Runs a simplex minimisation as a state machine driven from outside: the caller takes a point
 * from next_point(), evaluates it and hands the value to step(), which chooses the next state. The
 * two calls must alternate, because step() files its value under the vertex or trial point that
 * next_point() last set up. Vertices are numbered from 1 and held in scaled coordinates; output is
 * converted back to parameter units. converged() and take_best() rely on the indices of the latest
 * ranking.
 */
#include "solve/SimplexOptimizer.h"

#include <algorithm>

// Keeps variables and the tolerances. start() does not clear previous or repeats, so without this
// call an earlier search's repeats would still count towards converged().
void SimplexOptimizer::reset() {
    vertices.clear();
    values.clear();
    output.clear();
    previous.clear();
    active = false;
    repeats = 0;
    state = 0;
}

void SimplexOptimizer::start(double value_tol, double size_tol) {
    value_tolerance = value_tol;
    size_tolerance = size_tol;
    d = (int)variables.size();
    n = d + 1;
    vertices.assign((size_t)n + 1, std::vector<double>((size_t)d, 0));
    values.assign((size_t)n + 1, 0);
    for (int k = 0; k < d; k++)
        vertices[(size_t)n][(size_t)k] = variables[(size_t)k].start / variables[(size_t)k].scale;
    // Vertex n gathers a positive step in each coordinate, while vertex j copies it midway and
    // steps back in its own, so the start point itself is not a vertex. With d = 2 and a scaled
    // start of (0, 0) the vertices are (-0.5, 0), (0.5, -0.5) and (0.5, 0.5).
    for (int j = 1; j <= d; j++) {
        vertices[(size_t)j] = vertices[(size_t)n];
        vertices[(size_t)j][(size_t)j - 1] -= initial_step;
        vertices[(size_t)n][(size_t)j - 1] += initial_step;
    }
    next_vertex = n;
    skip_vertex = 0;
    state = 1;
    active = true;
}

void SimplexOptimizer::rank() {
    highest = second = lowest = 1;
    double hv = values[1], sv = -1e30, lv = values[1];
    for (int i = 2; i <= n; i++) {
        const double v = values[(size_t)i];
        if (v > hv) {
            // The former highest drops to second: values 1, 3, 2 end with highest 2, second 3 and
            // lowest 1.
            second = highest, sv = hv;
            highest = i, hv = v;
            continue;
        }
        if (v > sv) second = i, sv = v;
        if (v < lv) lowest = i, lv = v;
    }
    size = 0;
    for (int k = 0; k < d; k++) {
        const double x = vertices[(size_t)highest][(size_t)k] - vertices[(size_t)lowest][(size_t)k];
        size += x * x;
    }
    centroid_.assign((size_t)d, 0);
    for (int i = 1; i <= n; i++)
        for (int k = 0; k < d; k++)
            centroid_[(size_t)k] += vertices[(size_t)i][(size_t)k];
    // Leaves out the highest vertex, so d of the n vertices are averaged.
    for (int k = 0; k < d; k++)
        centroid_[(size_t)k] = (centroid_[(size_t)k] - vertices[(size_t)highest][(size_t)k]) / d;
}

const std::vector<double>& SimplexOptimizer::next_point() {
    const bool vertex = state == 1 && next_vertex > 0;
    if (state == 1 && !vertex) state = 2;
    // Must come before h is bound, since step() may have changed which vertex is highest.
    if (state >= 2) rank();
    std::vector<double> p((size_t)d, 0);
    const std::vector<double>& h = vertices[(size_t)(highest > 0 ? highest : 1)];
    if (vertex) {
        p = vertices[(size_t)next_vertex];
    } else if (state == 2) {
        // On one axis with centroid 1 and highest vertex 3, reflection gives -0.8, expansion then
        // gives -2.24, and contraction gives 2.2.
        reflected_.assign((size_t)d, 0);
        for (int k = 0; k < d; k++)
            reflected_[(size_t)k] =
                (1 + reflection) * centroid_[(size_t)k] - reflection * h[(size_t)k];
        p = reflected_;
    } else if (state == 3) {
        expanded_.assign((size_t)d, 0);
        for (int k = 0; k < d; k++)
            expanded_[(size_t)k] =
                (1 - expansion) * centroid_[(size_t)k] + expansion * reflected_[(size_t)k];
        p = expanded_;
    } else {
        contracted_.assign((size_t)d, 0);
        for (int k = 0; k < d; k++)
            contracted_[(size_t)k] =
                (1 - contraction) * centroid_[(size_t)k] + contraction * h[(size_t)k];
        p = contracted_;
    }
    output.assign((size_t)d, 0);
    for (int k = 0; k < d; k++)
        output[(size_t)k] = variables[(size_t)k].scale * p[(size_t)k];
    if (vertex) return output;
    bool any_bounded = false;
    for (int k = 0; k < d; k++) {
        const Variable& v = variables[(size_t)k];
        if (!v.bounded) continue;
        any_bounded = true;
        output[(size_t)k] = std::clamp(output[(size_t)k], v.lower, v.upper);
    }
    // Clamping can turn different trial points into the same proposal; three repeats in a row end
    // the search in converged().
    if (any_bounded && previous.size() == output.size())
        repeats = output == previous ? repeats + 1 : 0;
    previous = output;
    return output;
}

void SimplexOptimizer::step(double f) {
    auto replace_highest = [&](const std::vector<double>& p, double v) {
        vertices[(size_t)highest] = p;
        values[(size_t)highest] = v;
    };
    switch (state) {
    case 1:
        values[(size_t)next_vertex] = f;
        next_vertex--;
        // After a shrink the lowest vertex has not moved, so its value stands and it is not
        // evaluated again.
        if (next_vertex == skip_vertex && next_vertex > 0) next_vertex--;
        if (next_vertex <= 0) state = 2;
        break;
    case 2:
        f_r_ = f;
        if (f_r_ < values[(size_t)lowest]) {
            state = 3;
        } else if (f_r_ < values[(size_t)second]) {
            replace_highest(reflected_, f_r_);
        } else {
            // Even a slight gain is kept before contracting, so the contraction starts from the
            // better point.
            if (f_r_ < values[(size_t)highest]) replace_highest(reflected_, f_r_);
            state = 4;
        }
        break;
    case 3:
        if (f < values[(size_t)lowest])
            replace_highest(expanded_, f);
        else
            replace_highest(reflected_, f_r_);
        state = 2;
        break;
    case 4:
        if (f < values[(size_t)highest]) {
            replace_highest(contracted_, f);
            state = 2;
            break;
        }
        // The other vertices move halfway to the lowest; their values are stale until state 1 has
        // measured them again.
        for (int i = 1; i <= n; i++) {
            if (i == lowest) continue;
            for (int k = 0; k < d; k++)
                vertices[(size_t)i][(size_t)k] = shrink * vertices[(size_t)lowest][(size_t)k] +
                                                 (1 - shrink) * vertices[(size_t)i][(size_t)k];
        }
        next_vertex = n;
        skip_vertex = lowest;
        if (next_vertex == skip_vertex) next_vertex--;
        state = 1;
        break;
    default:
        break;
    }
}

bool SimplexOptimizer::converged() const {
    // While vertices are being evaluated, values may mix new entries with unset or stale ones.
    if (state == 1 || values.empty()) return false;
    return value_tolerance > highest_value() - lowest_value() || size_tolerance > size ||
           repeats >= 3;
}

void SimplexOptimizer::take_best() {
    if (lowest < 1 || lowest >= (int)vertices.size()) return;
    output.assign((size_t)d, 0);
    for (int k = 0; k < d; k++)
        output[(size_t)k] = variables[(size_t)k].scale * vertices[(size_t)lowest][(size_t)k];
}

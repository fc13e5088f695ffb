// The first half of the grid step of a one- or two-dimensional problem: its
// domain analysed and its mesh size features built, through the geometry room,
// with the services of the problem object.
#pragma once

#include <memory>

#include "evaluation/Evaluator.h"
#include "geometry/DomainContext.h"

class PDEData;

// What the domain build reads of a problem: its boundary-condition sets and
// parameters, an evaluator bound to it, the expression tools of its analysis
// record, its settings and questions.
class ProblemGeometry {
public:
    explicit ProblemGeometry(PDEData& pd);
    ~ProblemGeometry();
    ProblemGeometry(const ProblemGeometry&) = delete;
    ProblemGeometry& operator=(const ProblemGeometry&) = delete;

    DomainContext context;

private:
    EvalProblem eval_problem;
    std::unique_ptr<Evaluator> evaluator;
};

namespace Control {

// The flat surfaces, the analysis and the size features of the problem's
// domain, by the problem's dimension.
void build_domain(PDEData& pd);

} // namespace Control

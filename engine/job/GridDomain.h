// The grid step of a one- or two-dimensional problem: its domain analysed
// through the geometry room and its computational mesh generated through the
// mesh generator, with the services of the problem object.
#pragma once

#include <memory>

#include "evaluation/Evaluator.h"
#include "geometry/DomainContext.h"

class CompMesh;
class Domain;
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

// The SELECT tolerances (FUZZDIST the least geometric tolerance, MERGEDIST the
// merge distance, XMERGEDIST, YMERGEDIST, ZMERGEDIST per axis) entered into the
// domain's tolerance record, which is then recomputed.
void apply_tolerances(const PDEData& pd, Domain& domain);
// The flat surfaces and the analysis of the problem's domain, by the
// problem's dimension.
void build_domain(PDEData& pd, const DomainContext& ctx);
// The domain built, then the problem's computational mesh generated; the
// generator's result (the gridded state).
int build_mesh(PDEData& pd);
// A new empty computational mesh of the problem on its domain, with its debug
// levels, questions and interrupts.
CompMesh& new_problem_mesh(PDEData& pd);
// A parse-only run of an extrusion: its three-dimensional domain built (no
// mesh) and reported to the job log, with a summary line; false for any other
// problem.
bool show_extruded_domain(PDEData& pd);

} // namespace Control

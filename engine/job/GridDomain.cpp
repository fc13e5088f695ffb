#include "job/GridDomain.h"

#include <string>

#include "analysis/EvaluatorProblem.h"
#include "analysis/Formulas.h"
#include "analysis/ProblemContext.h"
#include "domain/Domain.h"
#include "geometry/DomainAnalysis.h"
#include "geometry/SizeFeatures.h"
#include "job/Control.h"
#include "canvas/Drawing.h"
#include "problem/PDEData.h"
#include "reader/ParseRecords.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

ProblemGeometry::ProblemGeometry(PDEData& pd) : evaluator(std::make_unique<Evaluator>()) {
    context.problem = &pd;
    fill_eval_problem(eval_problem, pd, nullptr, 0);
    evaluator->bind(&eval_problem);
    context.evaluator = evaluator.get();
    context.drawing = pd.plot_drawing.get();
    if (pd.records) context.global_active = &pd.records->gvaractive;
    if (Formulas* f = pd.formulas.get()) {
        context.bc_sets = &f->bc_sets;
        context.params = &f->params;
        ProblemContext& pc = f->contexts(0);
        context.modifier = &f->modifier_context;
        context.classifier = &pc.classifier();
        context.differentiator = &pc.differentiator();
        context.set_region = [f](int r) { f->contexts(r); };
    }
}

ProblemGeometry::~ProblemGeometry() = default;

namespace Control {

void build_domain(PDEData& pd) {
    TRACE_FN("Control::build_domain");
    Domain* domain = pd.domain.get();
    if (!domain) Exec_Error("The problem has no domain to build");
    ProblemGeometry geometry(pd);
    DomainAnalysis analysis(*domain, geometry.context);
    int dimension = pd.dimension > 0 ? pd.dimension : domain->dimension;
    switch (dimension) {
    case 1:
        analysis.phoney_sheets();
        analysis.build_1d_domain();
        break;
    case 2:
        analysis.phoney_sheets();
        analysis.build_2d_domain();
        break;
    case 3:
        not_available("Grid generation of extruded (three-dimensional) domains");
    default: {
        std::string text = "ILLEGAL DIMENSION " + std::to_string(dimension);
        Exec_Error(text.c_str());
    }
    }
    // The first step of the mesh generator: the size features of the domain.
    SizeFeatures(*domain, geometry.context).build_features(pd.NGRID, 0);
}

} // namespace Control

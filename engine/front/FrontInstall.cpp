/*
 * Wraps a NodeFront2d in the FrontGenerator2d interface and puts its factory in the
 * make_front_generator2d slot.
 */
#include "front/FrontInstall.h"

#include <memory>

#include "front/NodeFront2d.h"
#include "geometry/DomainContext.h"
#include "mesh/CompMesh.h"
#include "meshgen/FrontGenerator.h"

namespace {

bool use_index = true;

class Generator2d final : public FrontGenerator2d {
public:
    explicit Generator2d(CompMesh& m) : front(static_cast<PDEData*>(m.problem), m, m.domain) {
        // The switch is copied here, so a later set_index does not reach generators that already
        // exist.
        front.use_index = use_index;
    }
    bool meshgen(const char* caption, int surface, const DomainContext& ctx) override {
        front.monitor = ctx.drawing;
        // The front keeps the address of ctx, not a copy, so ctx has to stay alive for as long as
        // the front uses it.
        front.context = &ctx;
        return front.meshgen(caption, surface, ctx.evaluator);
    }
    void relax_hooks(int method, int, const DomainContext& ctx) override {
        front.relax_hooks(method, ctx.evaluator);
    }

private:
    NodeFront2d front;
};

std::unique_ptr<FrontGenerator2d> make(CompMesh& m) {
    return std::make_unique<Generator2d>(m);
}

} // namespace

namespace front {

void install_generator() {
    if (!make_front_generator2d) make_front_generator2d = make;
}

void set_index(bool on) {
    use_index = on;
}

} // namespace front

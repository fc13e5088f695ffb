// Ten rounds of refinement and coarsening by random measures on three domains:
// after every round the mesh is consistent, interior sides have two cells and
// the area is the domain's.
#include <cmath>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "refine/CompRefine.h"
#include "support/RefineFixtures.h"

namespace {

TEST(RefineInvariants, RandomMeasuresKeepTheMeshConsistent) {
    // The quarter disc's two parabolic sides over chords of the arc: the
    // straight triangles plus (2/3) chord x sagitta each.
    const double t = M_PI / 8;
    const double disc = std::sqrt(0.5) + 2 * (2.0 / 3) * (2 * std::sin(t)) * (1 - std::cos(t));
    struct Case {
        const char* name;
        void (*build)(DomainMesh&);
        double area;
        bool curved;
    };
    const Case cases[] = {
        {"square", [](DomainMesh& dm) { square_mesh(dm, 2, true); }, 1, false},
        {"L-shape", [](DomainMesh& dm) { lshape_mesh(dm, 1, true); }, 3, false},
        {"quarter disc", [](DomainMesh& dm) { quarter_disc_mesh(dm, true); }, disc, true},
    };
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> exponent(-3, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DomainMesh dm;
        c.build(dm);
        RefineMesh& m = dm.mesh;
        m.split_history = 1;
        const double first = smallest_angle(m);
        double least = first;
        for (int round = 1; round <= 10; round++) {
            for (int k = 1; k <= m.ncells; k++)
                m.measure[k] = std::pow(10.0, exponent(rng));
            CompRefine::refine(m, 1, 0.05, 1000000, 1);
            ASSERT_EQ(m.check_mesh("random round", 319), nullptr) << "round " << round;
            EXPECT_EQ(side_pair_faults(m), 0) << "round " << round;
            const double area = c.curved ? live_measure(m) : straight_area(m);
            EXPECT_NEAR(area, c.area, 1e-13) << "round " << round;
            least = std::min(least, smallest_angle(m));
        }
        EXPECT_GT(m.ncells, 20);
        printf("%s: %d cells, smallest angle %.2f (first %.2f)\n", c.name, m.ncells, least, first);
    }
}

} // namespace

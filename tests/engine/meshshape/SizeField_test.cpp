// The size field: the indexed answer against the loop over the features, bit
// for bit; mesh controls; the boxed form and its border boxes; the controls
// at boundary nodes.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "domain/Domain.h"
#include "evaluation/EvaluatorSet.h"
#include "meshshape/FeatureIndex.h"
#include "problem/PDEData.h"
#include "runtime/ServiceThreadVector.h"
#include "support/MeshFixtures.h"
#include "support/TreeBuild.h"
#include "support/WxTestEnv.h"

namespace {

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// n random feature nodes in [0, 1]^d with limits in [lo, hi], and some
// entries a loop must skip (node 0 or negative), repeated nodes and limits.
void random_features(CoreMesh& m, LDVector& f, int n, int d, unsigned seed, double lo = 0.005,
                     double hi = 0.05) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1), lim(lo, hi);
    for (int i = 0; i < n; i++) {
        const int node = m.new_node({u(rng), u(rng), d == 3 ? u(rng) : 0}, 0);
        f.push(node, lim(rng));
        if (i % 97 == 0) f.push(0, 1e-9);
        if (i % 101 == 0) f.push(-node, 1e-9);
        if (i % 89 == 0) f.push(node, f.val[f.len]);               // the same node and limit again
        if (i % 83 == 0) f.push(m.new_node(m.pos[node], 0), 0.03); // a second node in one place
    }
}

// Two mesh controls of the domain: 1 the constant c, 2 the expression a + x / 10.
void add_controls(Domain& d, double c, double a) {
    d.spacing_trees.push(nullptr);
    d.spacing_values.push(c);
    Tree* x = new Tree(op::coordop);
    x->index = 1;
    d.spacing_trees.push(tb::bin(op::addop, tb::num(a), tb::bin(op::divop, x, tb::num(10))));
    d.spacing_values.push(0);
}

TEST(SizeField, WithoutFeaturesOrWithOneTheLoopsValues) {
    TestMesh m;
    m.maxscale = 0.5;
    LDVector none, one;
    double nearest = 0;
    EXPECT_EQ(m.bspace_feature({1, 2, 3}, none, nullptr, nullptr, &nearest), 0.5);
    EXPECT_EQ(nearest, 1e37);
    one.push(m.new_node({3, 4, 12}, 0), 0.1);
    EXPECT_EQ(m.bspace_feature({0, 0, 0}, one, nullptr, nullptr, &nearest), 0.5);
    EXPECT_EQ(nearest, (13 + 1e37) / 2);
    m.maxscale = 10;
    EXPECT_DOUBLE_EQ(m.bspace_feature({0, 0, 0}, one, nullptr, nullptr), 0.1 + 0.25 * 13);
}

TEST(SizeField, TheIndexedAnswerIsTheLoopsBitForBit) {
    for (int d : {2, 3}) {
        TestMesh m;
        LDVector f;
        random_features(m, f, 2000, d, 17 + d);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-0.5, 1.5);
        for (double maxscale : {1e30, 0.08, 0.02}) {
            m.maxscale = maxscale;
            for (int i = 0; i < 5000; i++) {
                const DPoint3 p = {u(rng), u(rng), d == 3 ? u(rng) : 0};
                const bool ask = i % 2 == 0;
                double n1 = 1e37, n2 = 1e37, near = 0;
                const double loop =
                    size_field::feature_loop(m, f, p, maxscale, 0.25, ask ? &n1 : nullptr, &n2);
                const double got = m.bspace_feature(p, f, nullptr, nullptr, ask ? &near : nullptr);
                ASSERT_TRUE(same_bits(got, loop)) << d << " " << i << ": " << got << " " << loop;
                if (ask) {
                    ASSERT_TRUE(same_bits(near, (n1 + n2) / 2)) << d << " " << i;
                }
            }
        }
        // Points on feature nodes: distance 0 to one or two features.
        for (int i = 1; i <= 60; i++) {
            if (f.key[i] <= 0) continue;
            double n1 = 1e37, n2 = 1e37, near = 0;
            const DPoint3 p = m.pos[f.key[i]];
            const double loop = size_field::feature_loop(m, f, p, m.maxscale, 0.25, &n1, &n2);
            ASSERT_TRUE(same_bits(m.bspace_feature(p, f, nullptr, nullptr, &near), loop));
            ASSERT_TRUE(same_bits(near, (n1 + n2) / 2));
        }
    }
}

TEST(SizeField, AListChangedInPlaceIsAnsweredAfresh) {
    TestMesh m;
    m.maxscale = 1;
    LDVector f;
    random_features(m, f, 200, 2, 3);
    const DPoint3 p = {0.5, 0.5, 0};
    const double before = m.bspace_feature(p, f, nullptr, nullptr);
    // A new, nearer feature lengthens the list: the index is rebuilt by itself.
    f.push(m.new_node({0.5, 0.5, 0}, 0), 1e-4);
    EXPECT_EQ(m.bspace_feature(p, f, nullptr, nullptr), 1e-4);
    // Edited in place: the owner says so.
    f.val[f.len] = 2e-4;
    m.features_changed();
    EXPECT_EQ(m.bspace_feature(p, f, nullptr, nullptr), 2e-4);
    f.val[f.len] = 10;
    m.pos[f.key[f.len]] = {5, 5, 0};
    m.features_changed();
    EXPECT_EQ(m.bspace_feature(p, f, nullptr, nullptr), before);
}

TEST(SizeField, AKeptQueryAnswersAsTheLoopWhileItsListsChangeAndLeaveTheCache) {
    // More lists than the mesh's cache keeps, asked in turn through one
    // query: each answer is the loop's although the index the query kept was
    // rebuilt for another list in between; half the lists have every limit
    // above the smaller largest size (none lowers it) until one is edited.
    TestMesh m;
    std::vector<LDVector> lists(FeatureIndexCache::lists + 1);
    for (size_t i = 0; i < lists.size(); i++)
        random_features(m, lists[i], 100, 2, unsigned(40 + i), i % 2 ? 0.005 : 0.1,
                        i % 2 ? 0.05 : 0.5);
    size_field::FeatureQuery query;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-0.5, 1.5);
    for (double maxscale : {0.2, 0.02}) {
        m.maxscale = maxscale;
        for (int i = 0; i < 3000; i++) {
            LDVector& f = lists[size_t(i) % lists.size()];
            if (i % 500 == 499) {
                f.val[3] = 1e-4; // edited in place
                m.features_changed();
            }
            const DPoint3 p = {u(rng), u(rng), 0};
            const bool ask = i % 3 == 0;
            double n1 = 1e37, n2 = 1e37, near = 0;
            const double loop =
                size_field::feature_loop(m, f, p, maxscale, 0.25, ask ? &n1 : nullptr, &n2);
            const double got = query.size(m, p, f, nullptr, nullptr, ask ? &near : nullptr);
            ASSERT_TRUE(same_bits(got, loop)) << maxscale << " " << i << ": " << got << " " << loop;
            if (ask) {
                ASSERT_TRUE(same_bits(near, (n1 + n2) / 2)) << maxscale << " " << i;
            }
        }
    }
}

TEST(SizeField, MeshControlsLowerTheSize) {
    TestMesh m;
    m.maxscale = 1;
    Domain d(nullptr);
    m.domain = &d;
    add_controls(d, 0.3, 0.1); // the second one not constant
    EvalProblem problem;
    EvaluatorSet::of_thread().bind(&problem);
    Evaluator* e = Evaluator::get_evaluator(-1);
    EvaluatorGuard release(e);
    LDVector none;
    NVector controls;
    controls.push(1);
    EXPECT_EQ(m.bspace_feature({5, 0, 0}, none, &controls, e), 0.3);
    controls.push(2);
    EXPECT_DOUBLE_EQ(m.bspace_feature({1, 0, 0}, none, &controls, e), 0.2);
    EXPECT_EQ(m.bspace_feature({5, 0, 0}, none, &controls, e), 0.3);
    controls.push(7);
    EXPECT_EQ(exec_error([&] {
                  m.bspace_feature({5, 0, 0}, none, &controls, e);
              }),
              "Mesh control 7 is not in the domain's table of mesh controls");
    m.domain = nullptr;
}

TEST(SizeField, AFieldIsUniformOnlyWhereNoFeatureOrControlVariesIt) {
    // Features with limits in [0.1, 0.5] (a short and an indexed list) under
    // largest sizes above and below them, constant and varying controls, a
    // negative growth rate: where the query calls the field uniform, the size
    // is the same at every point; where a feature or control varies it, not.
    PDEData pd{nullptr, "uniform", "", 1, false};
    TestMesh m;
    m.problem = &pd;
    Domain d(nullptr);
    m.domain = &d;
    add_controls(d, 0.07, 0.01);
    EvalProblem problem;
    EvaluatorSet::of_thread().bind(&problem);
    Evaluator* e = Evaluator::get_evaluator(-1);
    EvaluatorGuard release(e);
    LDVector small, large;
    random_features(m, small, 10, 2, 61, 0.1, 0.5);
    for (int i = 1; i <= small.len; i++)
        small.val[i] = std::max(small.val[i], 0.1); // no entry below 0.1
    random_features(m, large, 300, 2, 62, 0.1, 0.5);
    for (int i = 1; i <= large.len; i++)
        large.val[i] = std::max(large.val[i], 0.1);
    NVector none, constant, varying;
    constant.push(1);
    varying.push(1);
    varying.push(2);
    struct Case {
        const LDVector* features;
        double maxscale, grow;
        const NVector* controls;
        bool uniform;
    };
    const Case cases[] = {
        {&small, 0.1, 0.25, &none, true},     {&large, 0.1, 0.25, &none, true},
        {&large, 0.1, 0.25, nullptr, true},   {&large, 0.1, 0.25, &constant, true},
        {&small, 0.3, 0.25, &none, false},    {&large, 0.3, 0.25, &none, false},
        {&large, 0.1, 0.25, &varying, false}, {&large, 0.1, -0.1, &none, false},
        {&small, 0.05, 0.0, &constant, true},
    };
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-0.5, 1.5);
    for (const Case& c : cases) {
        m.maxscale = c.maxscale;
        pd.GROW2D = c.grow;
        size_field::FeatureQuery query;
        const bool uniform = query.uniform(m, *c.features, c.controls);
        EXPECT_EQ(uniform, c.uniform) << c.maxscale << " " << c.grow << " " << c.features->len;
        const double first = query.size(m, {0.5, 0.5, 0}, *c.features, c.controls, e);
        bool varies = false;
        for (int i = 0; i < 400; i++)
            varies |=
                !same_bits(query.size(m, {u(rng), u(rng), 0}, *c.features, c.controls, e), first);
        EXPECT_EQ(varies, !c.uniform) << c.maxscale << " " << c.grow << " " << c.features->len;
    }
    m.domain = nullptr;
    m.problem = nullptr;
}

TEST(SizeField, IndexedBorderBoxListsAreTheLoopsLists) {
    TestMesh m;
    LDVector f;
    random_features(m, f, 1500, 3, 31, 0.01, 0.2);
    FeatureIndex index;
    index.build(m, f, 0);
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> u(-0.2, 1.2), size(0.01, 0.3);
    // maxscale below every feature leaves the least one to the search; growth
    // 0 marks by the box alone.
    const double maxscales[] = {1, 0.05, 0.001}, grows[] = {0.1, 0.5, 0};
    std::vector<int> want, got;
    for (double maxscale : maxscales)
        for (double g : grows)
            for (int i = 0; i < 150; i++) {
                const DPoint3 c = {u(rng), u(rng), u(rng)};
                const double s = size(rng);
                size_field::box_items_loop(m, f, c, s, maxscale, g, want);
                index.box_items(c, s, maxscale, g, got);
                ASSERT_EQ(got, want) << maxscale << " " << g << " " << i;
            }
}

struct BoxedField : ::testing::Test {
    PDEData pd{nullptr, "boxes", "", 1, false};
    TestMesh m;
    void SetUp() override {
        pd.GROW2D = 0.3;
        pd.GROW3D = 0.1;
        m.problem = &pd;
        m.maxscale = 0.4;
        m.borderfeatures.Resize(1, 1);
        random_features(m, m.borderfeatures[1], 300, 3, 23, 0.05, 0.15);
    }
};

TEST_F(BoxedField, TheFullBorderSelectionGivesThePlainFieldWithItsRate) {
    const double size = m.build_border_boxes(1);
    EXPECT_GT(size, 0);
    EXPECT_EQ(m.validborderboxes, 1);
    pd.DOFULLBORDER = 1;
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 200; i++) {
        const DPoint3 p = {u(rng), u(rng), u(rng)};
        EXPECT_TRUE(same_bits(
            m.boxed_bspace_feature(p, m.borderfeatures[1], m.borderboxes[1], nullptr, nullptr),
            m.bspace_feature(p, m.borderfeatures[1], nullptr, nullptr)));
    }
}

TEST_F(BoxedField, BorderBoxesHoldEveryFeatureThatCanDecideInThem) {
    const LDVector& f = m.borderfeatures[1];
    const double s = m.build_border_boxes(1);
    BoxArray& b = m.borderboxes[1];
    // Boxes as large as the mean limit, at most 50 per axis.
    double mean = 0;
    int count = 0;
    for (int l = 1; l <= f.len; l++)
        if (f.key[l] > 0) mean += f.val[l], ++count;
    EXPECT_NEAR(s, mean / count, 1e-12);
    EXPECT_LE(std::max({b.nx, b.ny, b.nz}), 50);
    for (int i = 1; i <= b.nx; i++)
        for (int j = 1; j <= b.ny; j++)
            for (int k = 1; k <= b.nz; k++) {
                const DPoint3 c = {b.origin.x + (i - 0.5) * s, b.origin.y + (j - 0.5) * s,
                                   b.origin.z + (k - 0.5) * s};
                // At a box centre the boxed size is the whole field's.
                const double full =
                    size_field::feature_loop(m, f, c, m.maxscale, 0.1, nullptr, nullptr);
                ASSERT_EQ(m.boxed_bspace_feature(c, f, b, nullptr, nullptr), full);
                // Every feature node inside a box is in its list, in increasing order.
                const LVector& list = b.boxes[i][j][k];
                for (int n = 2; n <= list.length(); n++)
                    ASSERT_LT(list[n - 1], list[n]);
                for (int l = 1; l <= f.len; l++) {
                    if (f.key[l] <= 0) continue;
                    const DPoint3& q = m.pos[f.key[l]];
                    if (std::fabs(q.x - c.x) < s / 2 && std::fabs(q.y - c.y) < s / 2 &&
                        std::fabs(q.z - c.z) < s / 2) {
                        ASSERT_TRUE(list.find(l)) << l;
                    }
                }
            }
    // Elsewhere it is never below the whole field's.
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 500; i++) {
        const DPoint3 p = {u(rng), u(rng), u(rng)};
        EXPECT_GE(m.boxed_bspace_feature(p, f, b, nullptr, nullptr),
                  size_field::feature_loop(m, f, p, m.maxscale, 0.1, nullptr, nullptr));
    }
    // A gather of more than one list is refused.
    b.reach = 1;
    EXPECT_EQ(exec_error([&] {
                  m.boxed_bspace_feature({0.5, 0.5, 0.5}, f, b, nullptr, nullptr);
              }),
              "Too Many Border Boxes");
    // A region without features has no boxes.
    m.borderfeatures.Resize(2, 2);
    EXPECT_EQ(m.build_border_boxes(2), 0);
}

TEST_F(BoxedField, AWalkAnswersAsThePlainCallBitForBit) {
    const LDVector& f = m.borderfeatures[1];
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-0.2, 1.2), v(-1, 1);
    // Rates that prune, that do not grow and that take the plain call.
    for (double grow : {0.1, 0.0, 2.0, -0.1}) {
        pd.GROW3D = grow;
        m.build_border_boxes(1);
        const BoxArray& b = m.borderboxes[1];
        for (int walk = 0; walk < 60; walk++) {
            size_field::BoxedWalk w;
            DPoint3 p = {u(rng), u(rng), u(rng)}, d = {v(rng), v(rng), v(rng)};
            // Every third walk runs along box faces and edges, on the grid's
            // planes exactly.
            if (walk % 3 == 0) {
                p.x = b.origin.x + (walk % 7) * b.size;
                p.y = b.origin.y + (walk % 5) * b.size;
                d.x = d.y = 0;
            }
            for (int step = 0; step < 120; step++) {
                const DPoint3 q = {p.x + step * 0.004 * d.x, p.y + step * 0.004 * d.y,
                                   p.z + step * 0.004 * d.z};
                const double got = w.size(m, q, f, m.borderboxes[1], nullptr, nullptr);
                const double want =
                    m.boxed_bspace_feature(q, f, m.borderboxes[1], nullptr, nullptr);
                ASSERT_TRUE(same_bits(got, want))
                    << grow << " " << walk << " " << step << ": " << got << " " << want;
            }
        }
    }
}

TEST_F(BoxedField, BorderBoxesOnThePoolAreTheSerialBoxes) {
    // The index's lists (region 1, 300 features) and the loop's (region 2, a
    // list below the index's size).
    m.borderfeatures.Resize(2, 2);
    random_features(m, m.borderfeatures[2], 20, 3, 29, 0.05, 0.15);
    for (int r : {1, 2}) {
        const double s = m.build_border_boxes(r);
        BoxArray& b = m.borderboxes[r];
        ASSERT_GE(b.nx * b.ny * b.nz, 64) << r;
        std::vector<std::vector<int>> serial;
        auto lists = [&] {
            std::vector<std::vector<int>> all;
            for (int i = 1; i <= b.nx; i++)
                for (int j = 1; j <= b.ny; j++)
                    for (int k = 1; k <= b.nz; k++) {
                        const LVector& l = b.boxes[i][j][k];
                        all.emplace_back(l.elem + 1, l.elem + l.length() + 1);
                    }
            return all;
        };
        serial = lists();
        for (int workers : {2, 5}) {
            ServiceThreadVector pool(workers, nullptr, nullptr);
            EXPECT_EQ(size_field::build_border_boxes(m, r, &pool), s);
            EXPECT_EQ(lists(), serial) << r << " " << workers;
        }
    }
}

TEST(SizeField, ABoundaryNodeTakesTheLeastControlOfItsEntities) {
    TestMesh m;
    m.maxscale = 1;
    Domain d(nullptr);
    m.domain = &d;
    const double values[] = {0.5, 0.2, 0.3, 0.05, 0.15, 0.25, 0.02};
    for (double v : values) {
        d.spacing_trees.push(nullptr);
        d.spacing_values.push(v);
    }
    const int j1 = d.joints.add({0, 0, 0}, 0), j2 = d.joints.add({1, 0, 0}, 0);
    const int e1 = d.edges.new_edge(j1, j2, nullptr);
    const int r1 = d.regions.add(includereg, 0, 0), r2 = d.regions.add(includereg, 0, 0);
    const int f1 = d.faces.add(0);
    d.edges.at(e1).spaces.push(1);         // 0.5
    d.edges.at(e1).regions.push2(r1, -r2); // 0.2, 0.3
    d.regions[r1]->spaces.push(2);
    d.regions[r2]->spaces.push(3);
    d.edges.at(e1).faces.push(f1);
    d.faces[f1]->spaces.push(6); // 0.25
    d.joints.at(j1).spaces.push(4);
    d.joints.at(j1).edges.push(e1);
    d.joints.at(j1).faces.push(f1);
    d.joints.at(j2).regions.push(r1);
    d.faces[f1]->left = r2;
    d.faces[f1]->spaces.push(5); // 0.15
    d.regions.add(includereg, 0, 0);
    d.regions[3]->spaces.push(7); // 0.02, unrelated
    struct Case {
        int kind, id;
        double size;
    } cases[] = {
        {2, e1, 0.15}, // edge, its regions, its face (0.25, 0.15)
        {1, j1, 0.05}, // joint, then its edge and face
        {1, j2, 0.2},  // joint: only its region
        {3, f1, 0.15}, // face and its left region
    };
    for (const Case& c : cases) {
        const int n = m.new_node({0.5, 0, 0}, c.id);
        m.nodekind[n] = uint8_t(c.kind);
        EXPECT_EQ(m.border_feature(n, nullptr), c.size) << c.kind << " " << c.id;
    }
    const int interior = m.new_node({0.5, 0.5, 0}, r1);
    EXPECT_EQ(exec_error([&] { m.border_feature(interior, nullptr); }),
              "Interior Node in Border_Feature!");
    m.domain = nullptr;
}

} // namespace

// The mesh size features of a domain: a size limit at every joint and a
// sampled size profile along every live edge, from the default cell size, the
// arc angle of curved edges, the nearness of other edges and joints, the
// user's mesh controls, fixed points, surface slope and curvature, periodic
// pairing, the growth limit between neighbouring features and the floor; and
// the check that history points lie in the domain.
#pragma once

#include <memory>
#include <vector>

#include "containers/DPoint.h"
#include "geometry/DomainContext.h"

class Domain;
class EdgeIndex;
class JointIndex;
class RegionLocator;

class SizeFeatures {
public:
    SizeFeatures(Domain& domain, const DomainContext& context);
    ~SizeFeatures();

    // Every joint limit and edge profile for the grid count; surface: the
    // extrusion surface of the domain, 0 in one and two dimensions.  Returns
    // the last floored value.
    double build_features(int grid_count, int surface);
    // The edge profiles (called by build_features).
    void resolve_features(int surface);
    // x lowered by the growth from the other edges at rate q; owner -j names
    // joint j, +k edge k, 0 nothing.
    double bdry_feature(const DPoint3& p, int owner, double x, double q);
    // The smallest mesh-control size at p for region r and edge k (0: none);
    // 1e300 when no control applies.
    double user_feature(const DPoint3& p, int region, int edge);
    // The cosine of region r's surface slope along the direction, in [0.01, 1].
    double threed_feature(const DPoint3& p, const DPoint3& direction, int region);
    // A history point outside the domain stops the run.
    void check_history_points();

    bool full_loops = false;

private:
    void indices();
    double sample_surface(int region, const DPoint3& p);
    // The smallest size of any live edge's profile.
    void find_size_floor();
    // How far an edge may lie and still lower a size x growing at rate q.
    double reach(double x, double q) const;
    // x lowered by the candidate edges (bdry_feature's loop).
    double lower_by_edges(const DPoint3& p, int w, double x, double q,
                          const std::vector<int>& candidates) const;

    Domain& d;
    const DomainContext& ctx;
    double h0 = 0, a = 2, grow = 0.25;
    // No live edge's size is below it (kept by the growth passes): an edge
    // farther than (x - floor) / q cannot lower a size x.
    double size_floor = 0;
    std::unique_ptr<EdgeIndex> edge_index;
    std::unique_ptr<JointIndex> joint_index;
    std::unique_ptr<RegionLocator> locator;
};

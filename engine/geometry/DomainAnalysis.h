// The analysis of a one- or two-dimensional domain as the script's reader
// left it: edges cut at joints and crossings, duplicate edges merged with their
// boundary conditions, the regions on both sides of every edge, region boxes,
// boundary conditions combined at joints, materials, the regions of joints,
// fixed points checked, periodic maps resolved and the problem's tables of
// active variables filled.
#pragma once

#include "geometry/DomainContext.h"

class Domain;
class RegionLocator;

class DomainAnalysis {
public:
    DomainAnalysis(Domain& domain, const DomainContext& context);

    // The whole build of a domain of that dimension; true.
    bool build_1d_domain();
    bool build_2d_domain();
    // The two-dimensional analysis (the build's first step).
    void domain_analysis2();

    // Cuts edges where a joint lies on them and where two edges cross.
    void split_edges();
    // Cuts edge e at joint j; the new edge (e's start to j) is returned and
    // every loop runs over both pieces.
    int split_edge(int e, int j);
    // Merges edges with the same joints and shape, then refuses duplicate regions.
    void merge_edges();
    // Removes edge |a| in favour of the signed edge b.
    void replace_edge(int a, int b);
    // Every ordinary region's boundary must close: an edge end reached an odd
    // number of times by its paths stops the run at the region.
    void check_closed_regions();
    // The side regions and live flags of the edges.
    void tag_edges();
    // Material numbers of the ordinary regions.
    void sort_materials();
    // The regions of every joint.
    void find_reglist();
    // Live flags of joints; fixed points must lie in a region.
    void qualify_joints();
    // Flat surface functions (z = 0) for every region of a 1D or 2D domain.
    void phoney_sheets();
    // The scalar description of another domain (no lists).
    static void short_copy(Domain& to, const Domain& from);

    // The problem's tables of active variables from the regions' own, and the
    // global variables' bytes sized.
    void fill_varactive();

    // The quadratic loops in their plain form (checks of the fast forms).
    bool full_loops = false;

private:
    // Phase 1 of split_edges: joints on edges; returns the cuts.
    int split_at_joints();
    // Phase 2: crossing edges, in the reference and the fast form.
    void split_crossings_full();
    void split_crossings();
    // Whether e and f cross; the first crossing point in the scratch list.
    bool crossing(int e, int f);
    // Cuts f and then e at a joint at the first scratch point.
    void cut_crossing(int e, int f);
    void check_duplicate_regions();
    void set_sides(int e, int left, int right);

    Domain& d;
    const DomainContext& ctx;
};

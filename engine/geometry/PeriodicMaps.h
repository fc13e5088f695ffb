// The periodic maps of a domain resolved: the affine transforms of each map
// from its expression, the pairing of master joints and edges with their
// images, the image-of links from the roots outward, and the size profiles of
// paired edges made equal.
#pragma once

#include "containers/DPoint.h"
#include "geometry/DomainContext.h"

class Domain;

class PeriodicMaps {
public:
    PeriodicMaps(Domain& domain, const DomainContext& context);

    // Every map's transforms from its expression, with its parameters expanded
    // (dimension 1, 2 or 3: the coordinates that map).
    void get_periodic_transforms(int dimension);
    // The first joint within the geometric tolerance of the image of joint j
    // under map m (0 when none); out receives the image point.
    int periodic_joint(int j, int m, DPoint3& out);
    // Joint pairs of every map and the joints' image-of links.
    void periodic_joints();
    // The same for edges (after the joints); the images get the periodic flag.
    void periodic_edges();
    // The same for faces (three dimensions, after the edges): a master face's image
    // is the first face whose loops hold exactly the images of its loops' edges.
    void periodic_faces();
    // Each paired edge's sizes lowered to the other's at the mapped points.
    void mix_periodics();

    bool full_loops = false;

private:
    Domain& d;
    const DomainContext& ctx;
};

// The debug pictures of a domain: its edges drawn by region, the region-by-
// region review of a two-dimensional build, and the picture that marks the
// point where a domain fault lies, each followed by its pause-or-quit question.
#pragma once

#include <vector>

#include "containers/DPoint.h"
#include "geometry/DomainContext.h"

class Domain;
class Drawing;

class DomainPictures {
public:
    DomainPictures(const Domain& domain, const DomainContext& context);

    // Edge e in colour c (the default colour for c <= 0, the feature colour for
    // a feature edge); marks: "O" at the joints and "P" on periodic edges.
    void show_edge(Drawing& drawing, int e, int c, bool marks) const;
    // Every edge of every region's loops; c < 0: one colour per region.
    void show_domain(Drawing& drawing, int c, bool marks) const;
    // Region r framed, with every edge that has r on a side.
    void show_region(Drawing& drawing, int r, bool marks) const;
    // Each ordinary region in turn, then the whole domain, with a pause after
    // each picture.
    void domain_review() const;
    // The domain with the mark at p, then the question with the message; the
    // restart-transfer switch is cleared.
    void point_picture(const DPoint3& p, const char* mark, const char* message) const;
    // The same, stopping at the script position where the run would stop.
    void point_picture_at(const DPoint3& p, const char* mark, const char* message,
                          const TextLoc* at) const;
    // The picture of a sub-domain of an extrusion: every region in its own colour,
    // captioned "<text> <n> '<name>' Domain" ("<text> <n> Domain" without a name),
    // then, with pause, the question with the caption.
    void show_dbdomain(const char* text, int n, const char* name, bool pause) const;

    // The live edges of the domains in a three-dimensional view of their box from
    // the problem's default view point, with the axes, the caption and the mark
    // "X" at the point when one is given; the drawing shown.  Nothing without a
    // drawing.
    static void show_3d(const std::vector<const Domain*>& domains, const DomainContext& ctx,
                        const char* caption, const DPoint3* mark);

private:
    void frame_domain(Drawing& drawing) const;
    // The domain with the mark at p, shown.
    void draw_point(const DPoint3& p, const char* mark) const;

    const Domain& d;
    const DomainContext& ctx;
};

// The debug pictures of a domain: its edges drawn by region, the region-by-
// region review of a two-dimensional build, and the picture that marks the
// point where a domain fault lies, each followed by its pause-or-quit question.
#pragma once

#include <string>
#include <vector>

#include "containers/Bounds.h"
#include "containers/DPoint.h"
#include "geometry/DomainContext.h"

class Domain;
class Drawing;
class PlotStyle;
struct ViewPoint;

// The edges of a three-dimensional domain as lines and labels in space, apart
// from the domain: it can be drawn again from another view point while the
// domain itself changes.
struct DomainWire {
    struct Line {
        int pen = 0;
        std::vector<DPoint3> points;
    };
    struct Label {
        DPoint3 at;
        std::string text;
    };
    std::vector<Line> lines;
    std::vector<Label> labels;
    Bounds box; // of the live joints
};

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

    // The layered domain of an extrusion: each surface's live edges in the level
    // colour of its surface, labelled "e<n>" at their middle, then the vertical
    // edges of each layer in the colour of the surface below, labelled "e<n>" at
    // their middle and "j<n>" at the lower joint (the upper joint too on the
    // top layer).
    static DomainWire layer_wire(const Domain& d3, const PlotStyle* style);
    // The wire framed in its box (margin factor 1.1) with the axis names, seen
    // from the view point, into the drawing's current list; nothing for an
    // empty box.
    static void draw_wire(Drawing& drawing, const DomainWire& wire, ViewPoint& view,
                          const char* const names[3]);

    // The window of the domain's box with its axes.
    void frame_domain(Drawing& drawing) const;

private:
    // The domain with the mark at p, shown.
    void draw_point(const DPoint3& p, const char* mark) const;

    const Domain& d;
    const DomainContext& ctx;
};

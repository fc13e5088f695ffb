#!/usr/bin/python3
"""Writes the DXF drawings of the converter's tests with ezdxf (Debian's
python3-ezdxf), into this folder.  The drawings are committed, so the tests
need no Python; run this again only to change them.

Texts on layer 0 are the script's head (from the top) and tail (from PLOTS
down); texts beginning VALUE, NATURAL or POINT sit next to the segment they
belong to, within one text height."""

import io
import math
import os
import re

import ezdxf

HERE = os.path.dirname(os.path.abspath(__file__))
H = 0.05  # text height


def new_drawing(*layers, version="R2000"):
    doc = ezdxf.new(version)
    doc.layers.remove("Defpoints")
    for name in layers:
        doc.layers.new(name)
    return doc


def texts(msp, items, layer="0", height=H):
    for x, y, text in items:
        msp.add_text(text, dxfattribs={"height": height, "insert": (x, y), "layer": layer})


def head(msp, title, y, *lines):
    rows = [f"TITLE '{title}'", "SELECT DIGITS=15", "VARIABLES u"] + list(lines)
    texts(msp, [(0, y - 0.1 * i, t) for i, t in enumerate(rows)])


def tail(msp, y, *reports):
    texts(msp, [(0, y, "PLOTS"),
                (0, y - 0.1, 'SUMMARY EXPORT FILE = "area.txt" ' + " ".join(reports))])


def save(doc, name):
    # Dates and identifiers of the header fixed, so that the files change only
    # with their drawings.
    stream = io.StringIO()
    doc.write(stream)
    text = re.sub(r"(\$(TDCREATE|TDUCREATE|TDUPDATE|TDUUPDATE|TDINDWG|TDUSRTIMER)\n 40\n)[^\n]*",
                  r"\g<1>2461403.5", stream.getvalue())
    text = re.sub(r"(\$(FINGERPRINTGUID|VERSIONGUID)\n  2\n)[^\n]*",
                  r"\g<1>{00000000-0000-0000-0000-000000000000}", text)
    text = re.sub(r"(ezdxf|\d+\.\d+\.\d+) @ [0-9T:.+-]+", r"\g<1> @ 2026-01-01T00:00:00+00:00", text)
    with open(os.path.join(HERE, name), "w", newline="\n") as f:
        f.write(text)


def poisson(name, title, top, outline, value_at, bottom=-0.4, version="R2000", more=()):
    """A drawing of one region on layer 0: the script's head above it (from
    top), outline(msp, doc) drawing it, VALUE(u) = 0 at value_at, more texts,
    and the tail reporting the area below it (from bottom)."""
    doc = new_drawing(version=version)
    msp = doc.modelspace()
    head(msp, title, top, "EQUATIONS div(grad(u)) + 1 = 0")
    outline(msp, doc)
    texts(msp, [value_at + ("VALUE(u) = 0",)] + list(more))
    tail(msp, bottom, "REPORT(integral(1))")
    save(doc, name + ".dxf")


def square_hole(msp, doc):
    # The unit square of four LINEs (the third drawn backwards) with a CIRCLE
    # of radius 0.25 as its hole: area 1 - pi/16.
    msp.add_line((0, 0), (1, 0))
    msp.add_line((1, 0), (1, 1))
    msp.add_line((0, 1), (1, 1))
    msp.add_line((0, 1), (0, 0))
    msp.add_circle((0.5, 0.5), 0.25)


def l_shape(msp, doc):
    # One closed LWPOLYLINE: area 3.
    msp.add_lwpolyline([(0, 0), (2, 0), (2, 1), (1, 1), (1, 2), (0, 2)], close=True)


def slot(msp, doc):
    # A slot: two straight sides and two half-circle ends of bulge 1, one closed
    # LWPOLYLINE: area 2 + pi/4.
    msp.add_lwpolyline([(0, 0, 0), (2, 0, 1), (2, 1, 0), (0, 1, 1)], format="xyb", close=True)


def polyline(msp, doc):
    # An old-style closed POLYLINE (R12: its VERTEX entities carry no subclass
    # groups) with one half-circle end of bulge 1: area 2 + pi/8.
    msp.add_polyline2d([(0, 0, 0), (2, 0, 1), (2, 1, 0), (0, 1, 0)], format="xyb", close=True)


def ellipse(msp, doc):
    # A whole ELLIPSE of radii 2 and 1 turned by 30 degrees: four quarter
    # pieces, area 2 pi.
    t = math.radians(30)
    msp.add_ellipse((0, 0), major_axis=(2 * math.cos(t), 2 * math.sin(t)), ratio=0.5)


def half_disk(msp, doc):
    # A LINE and an ARC meeting at both ends; the ARC runs the other way, so
    # merging turns it round: area pi/2 above the line.
    msp.add_line((2, 0), (0, 0))
    msp.add_arc((1, 0), 1, 0, 180)


def unclosed(msp, doc):
    # Three sides of the unit square: an outline left open.
    msp.add_lwpolyline([(0, 0), (1, 0), (1, 1), (0, 1)])


def skipped(msp, doc):
    # The unit square among entities the converter skips: a SPLINE, a POINT,
    # a HATCH, a SOLID, an INSERT of a block of lines and a rendered DIMENSION
    # (its lines live in a block).  Only the square is read: area 1.
    msp.add_lwpolyline([(0, 0), (1, 0), (1, 1), (0, 1)], close=True)
    msp.add_spline([(0, 0), (0.3, 0.8), (0.7, 0.2), (1, 1)])
    msp.add_point((0.5, 0.5))
    hatch = msp.add_hatch(color=2)
    hatch.paths.add_polyline_path([(0.2, 0.2), (0.4, 0.2), (0.4, 0.4)], is_closed=True)
    msp.add_solid([(0.6, 0.6), (0.8, 0.6), (0.6, 0.8)])
    block = doc.blocks.new("CROSS")
    block.add_line((-0.1, 0), (0.1, 0))
    block.add_line((0, -0.1), (0, 0.1))
    msp.add_blockref("CROSS", (0.5, 0.5))
    msp.add_linear_dim(base=(0, -0.2), p1=(0, 0), p2=(1, 0)).render()


def two_regions():
    # Layer 'left': the unit square as a closed LWPOLYLINE; layer 'right': the
    # rectangle beside it as four LINEs, with its own k.  Areas 1 and 2.  A
    # VALUE text far from every segment is left out.
    doc = new_drawing("left", "right")
    msp = doc.modelspace()
    head(msp, "Two regions", 1.8, "DEFINITIONS k = 1", "EQUATIONS div(k*grad(u)) + 1 = 0")
    msp.add_lwpolyline([(0, 0), (1, 0), (1, 1), (0, 1)], close=True,
                       dxfattribs={"layer": "left"})
    for a, b in [((1, 0), (3, 0)), ((3, 0), (3, 1)), ((3, 1), (1, 1)), ((1, 1), (1, 0))]:
        msp.add_line(a, b, dxfattribs={"layer": "right"})
    texts(msp, [(-0.03, 0.5, "VALUE(u) = 0"), (10, 10, "VALUE(u) = 5")], layer="left")
    texts(msp, [(2, 0.5, "k = 2")], layer="right")
    tail(msp, -0.4, "REPORT(integral(1, 'left'))", "REPORT(integral(1, 'right'))")
    save(doc, "two_regions.dxf")


def cases():
    # What the tests read back from the written script, without running it:
    # an MTEXT of two paragraphs, a lower-case condition word, a word that only
    # begins like one, a quarter ELLIPSE, a layer '0_hidden' (dropped from the
    # table: its LINE counts as layer 0) and a LINE on a layer the table lacks.
    doc = new_drawing("0_hidden", "A")
    msp = doc.modelspace()
    msp.add_mtext("TITLE 'cases'\\PVARIABLES u", dxfattribs={"char_height": H, "insert": (0, 3)})
    texts(msp, [(0, 2.8, "VALUES are plain"), (0.5, -0.03, "value(u) = 1")])
    msp.add_line((0, 0), (1, 0), dxfattribs={"layer": "0_hidden"})
    msp.add_line((5, 5), (6, 5), dxfattribs={"layer": "nowhere"})
    msp.add_ellipse((0, 0), major_axis=(0, 2), ratio=0.5, start_param=0, end_param=math.pi / 2,
                    dxfattribs={"layer": "A"})
    save(doc, "cases.dxf")
    # The same drawing ended without its EOF pair, and once without its LAYER table.
    path = os.path.join(HERE, "cases.dxf")
    with open(path) as f:
        text = f.read()
    no_eof = re.sub(r"  0\nEOF\n$", "", text)
    assert no_eof != text
    with open(os.path.join(HERE, "cases_no_eof.dxf"), "w") as f:
        f.write(no_eof)
    no_layers = re.sub(r"  0\nTABLE\n  2\nLAYER\n.*?  0\nENDTAB\n", "", text, flags=re.S)
    assert no_layers != text
    with open(os.path.join(HERE, "cases_no_layers.dxf"), "w") as f:
        f.write(no_layers)


if __name__ == "__main__":
    poisson("square_hole", "Square with a hole", 1.6, square_hole, (0.5, -0.03),
            more=[(0.5, 0.78, "NATURAL(u) = 0"),         # the circle, at its far side
                  (1.02, 1.02, "POINT VALUE(u) = 0")])  # the corner (1,1)
    poisson("l_shape", "L-shape", 2.6, l_shape, (1, -0.03))
    poisson("slot", "Slot", 1.6, slot, (1, -0.03))
    poisson("polyline", "Polyline", 1.6, polyline, (1, -0.03), version="R12")
    poisson("ellipse", "Ellipse", 2.6, ellipse, (0, -1.03), bottom=-2.4)
    poisson("half_disk", "Half disk", 1.6, half_disk, (1, -0.03))
    poisson("unclosed", "Unclosed", 1.6, unclosed, (0.5, -0.03))
    poisson("skipped", "Skipped entities", 1.6, skipped, (0.5, -0.03), bottom=-0.6)
    two_regions()
    cases()

// Test helper: OBJ surface meshes written as text: points, object and group
// lines, triangles and quadrilaterals, and boxes whose six sides face out of
// the box (or into it, for a cavity), each side in a group of its own.
#pragma once

#include <array>
#include <cstdio>
#include <string>

struct ObjText {
    std::string text;
    int points = 0;

    int v(double x, double y, double z) {
        char line[128];
        std::snprintf(line, sizeof line, "v %.17g %.17g %.17g\n", x, y, z);
        text += line;
        return ++points;
    }
    void o(const std::string& name) { text += "o " + name + "\n"; }
    void g(const std::string& name) { text += "g " + name + "\n"; }
    void f(int a, int b, int c) {
        text += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "\n";
    }
    void f(int a, int b, int c, int d) {
        text += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                std::to_string(d) + "\n";
    }

    // The box [x0, x1] x [y0, y1] x [z0, z1] of object `object`, its sides in
    // the groups named by `groups` (x = x0, x = x1, y = y0, y = y1, z = z0,
    // z = z1), as quadrilaterals or as two triangles each; inward turns every
    // side round (the surface of a cavity).
    void box(const std::string& object, const std::array<std::string, 6>& groups,
             const std::array<double, 6>& b, bool quads = false, bool inward = false) {
        int c[8];
        for (int k = 0; k < 8; ++k)
            c[k] = v(k & 1 ? b[1] : b[0], k & 2 ? b[3] : b[2], k & 4 ? b[5] : b[4]);
        // Corners of each side, counter-clockwise seen from outside.
        static const int sides[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                        {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
        for (int s = 0; s < 6; ++s) {
            int q[4];
            for (int i = 0; i < 4; ++i)
                q[i] = c[sides[s][inward ? 3 - i : i]];
            o(object);
            g(groups[size_t(s)]);
            if (quads) {
                f(q[0], q[1], q[2], q[3]);
            } else {
                f(q[0], q[1], q[2]);
                f(q[0], q[2], q[3]);
            }
        }
    }
};

// The six group names of a box's sides with a prefix ("x0", "x1", ...).
inline std::array<std::string, 6> box_groups(const std::string& prefix = "") {
    return {prefix + "x0", prefix + "x1", prefix + "y0",
            prefix + "y1", prefix + "z0", prefix + "z1"};
}

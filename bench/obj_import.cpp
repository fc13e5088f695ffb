// Reading and checking OBJ surface meshes of about 10^5 and 10^6 triangles
// (a box whose sides are n x n grids of quadrilaterals, each side a group, its
// points written once per side so that coincident points must be merged), on
// one core: the read, and the check (coincident points, legs, closed parts and
// their volumes); medians of repeated runs with their range, and the rate per
// triangle at both sizes (the two rates are alike when both steps are linear).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/timing.h"
#include "objimport/OBJData.h"
#include "support/ObjFiles.h"
#include "text/TextFile.h"

namespace {

// The box [0, 1]^3, each side an n x n grid of quadrilaterals (4 triangles each).
std::string grid_box(int n) {
    ObjText t;
    // The grid's two axes and the side's normal axis, in an order that makes
    // the quadrilaterals face out of the box.
    static const int axes[6][3] = {{2, 1, 0}, {1, 2, 0}, {0, 2, 1},
                                   {2, 0, 1}, {1, 0, 2}, {0, 1, 2}};
    for (int s = 0; s < 6; ++s) {
        const int first = t.points + 1;
        const double level = s % 2 ? 1 : 0;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                double p[3];
                p[axes[s][0]] = double(i) / n;
                p[axes[s][1]] = double(j) / n;
                p[axes[s][2]] = level;
                t.v(p[0], p[1], p[2]);
            }
        t.o("box");
        t.g("side" + std::to_string(s));
        auto id = [&](int i, int j) { return first + j * (n + 1) + i; };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                t.f(id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1));
    }
    return t.text;
}

} // namespace

int main() {
    const std::string path =
        (std::filesystem::temp_directory_path() / "bench_obj_import.obj").string();
    printf("OBJ surface import, one core\n");
    for (int n : {65, 205}) {
        const std::string text = grid_box(n);
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        const int triangles = 6 * n * n * 4;
        std::unique_ptr<OBJData> obj;
        const bench::Stats read = bench::repeat([&] {
            obj = std::make_unique<OBJData>(nullptr);
            if (!obj->read_obj(path.c_str(), TextLoc()))
                fprintf(stderr, "%s\n", obj->error.c_str());
        });
        const bench::Stats check = bench::repeat([&] {
            if (!obj->validate_import()) fprintf(stderr, "%s\n", obj->error.c_str());
        });
        printf(
            "  %8d triangles, %6.1f MB: read %s s (%s triangles/s), check %s s (%s triangles/s)\n",
            triangles, text.size() / 1e6, bench::text(read, "%.3f").c_str(),
            bench::text(read.rate(triangles), "%.0f").c_str(), bench::text(check, "%.3f").c_str(),
            bench::text(check.rate(triangles), "%.0f").c_str());
    }
    std::filesystem::remove(path);
    return 0;
}

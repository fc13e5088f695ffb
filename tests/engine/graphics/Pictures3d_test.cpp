// The plots of a three-dimensional run on a hand-built two-layer block: every kind
// drawn in one plots group, recorded in the graphics file and read back record by
// record, each picture exported as EPS and SVG that the readers open; the GL scene's
// export shows the projected faces in their colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "exports/DoPlot.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotKinds.h"
#include "plots/GraphicsFile.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "style/PlotStyle.h"
#include "support/BoxProblem.h"
#include "support/ExportReaders.h"
#include "support/GraphicsReadBack.h"

namespace {

const char* const plots = R"(    CONTOUR(u) ON z = 0.5 EPS SVG
    CONTOUR(u) ON x = 0.25 PAINTED EPS SVG
    CONTOUR(u) ON SURFACE 's3' EPS SVG
    CONTOUR(u) ON SURFACE 2 ZOOM(0, 0, 0, 1, 1, 1) EPS SVG
    SURFACE(u) ON SURFACE 's2' VIEWPOINT(2, 2, 30) EPS SVG
    VECTOR(grad(u)) ON y = 0.5 EPS SVG
    GRID(x, y, z) ON LAYER 'l1' EPS SVG
    GRID(x, y, z) ON LAYERS 1, 2 VIEWANGLE(3, 45, 30) EPS SVG
    GLGRID(x, y, z) PAINTREGIONS EPS SVG
    GLCONTOUR(u) EPS SVG
    GLSURFACE(u) ON z = 0.5 EPS SVG
    ELEVATION(u) FROM (0,0,0) TO (1,1,1) EPS SVG
)";

std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST_F(BoxProblem, EveryThreeDimensionalPlotIsDrawnRecordedAndExported) {
    if (!palette.built()) ColorNameTable::build_palette(palette, 7);
    box.surfaces = {0, 0.5, 1};
    box.nz = {1};
    box.materials = {1, 2};
    prepare_box(
        box_script(plots, {0, 0.5, 1}),
        [](const DPoint3& p) { return p.x * p.x + p.y + p.z * p.z; }, 2);
    ASSERT_TRUE(attempt([&] {
        Control::initialize_plots(*pd);
        DoPlot::show_plots(*pd, pd->plots_list);
    })) << error;
    const int count = pd->plots_list.length();
    ASSERT_EQ(count, 12);
    EXPECT_EQ(job_log_text().find("not drawn"), std::string::npos) << job_log_text();

    // One group, a record a plot, each list as drawn.
    graphics.flush();
    KeepGraphics k;
    const GraphicsFile::Result r = GraphicsFile::read((dir / "run.pg8").c_str(), k);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(k.groups.size(), 1u);
    ASSERT_EQ((int)k.groups[0].records.size(), count);
    for (int i = 1; i <= count; i++) {
        Plot& p = plot(pd->plots_list[i]);
        const GraphicsFile::Record& rec = k.groups[0].records[(size_t)i - 1];
        EXPECT_EQ(rec.number, p.number);
        EXPECT_EQ(rec.kinds, (std::vector<uint16_t>{(uint16_t)p.kind})) << i;
        expect_same_lists(rec, p.drawing);
        const auto texts = printed(shown_records(*p.drawing.page_list->list(1)));
        EXPECT_EQ(std::find(texts.begin(), texts.end(), "EMPTY PLOT DOMAIN"), texts.end())
            << "plot " << i << " kind " << p.kind;
        EXPECT_EQ(std::find(texts.begin(), texts.end(), "ARITHMETIC ERROR"), texts.end())
            << "plot " << i << " kind " << p.kind;
    }

    // The pictures open in their readers.
    std::vector<std::filesystem::path> eps, svg;
    for (const auto& f : std::filesystem::recursive_directory_iterator(dir)) {
        if (f.path().extension() == ".eps") eps.push_back(f.path());
        if (f.path().extension() == ".svg") svg.push_back(f.path());
    }
    EXPECT_EQ((int)eps.size(), count);
    EXPECT_EQ((int)svg.size(), count);
    // Each reader takes every file of its format in one run.
    const std::string log = (dir / "reader.txt").string();
    auto with = [](std::vector<std::string> args, const std::vector<std::filesystem::path>& files) {
        for (const auto& f : files)
            args.push_back(f.string());
        return args;
    };
    if (have_program("gs")) {
        EXPECT_EQ(run_program(with({"gs", "-dSAFE", "-dBATCH", "-dNOPAUSE", "-dEPSCrop",
                                    "-sDEVICE=nullpage"},
                                   eps),
                              log),
                  0)
            << file_text(log);
    }
    if (have_program("xmllint")) {
        EXPECT_EQ(run_program(with({"xmllint", "--noout", "--valid", "--nonet"}, svg), log), 0)
            << file_text(log);
    }
    if (have_program("rsvg-convert")) {
        EXPECT_EQ(run_program(with({"rsvg-convert", "-z", "0.05", "-f", "pdf", "-o",
                                    (dir / "svg.pdf").string()},
                                   svg),
                              log),
                  0)
            << file_text(log);
    }

    // The GLGRID export shows its faces in the two region colours.
    REQUIRE_PROGRAM("gs");
    Plot& gl = plot(pd->plots_list[9]);
    ASSERT_EQ(gl.kind, plot_kind::glmesh);
    std::filesystem::path picture;
    for (const auto& f : eps)
        if (f.filename().string().find("_09") != std::string::npos) picture = f;
    ASSERT_FALSE(picture.empty());
    const std::string png = (dir / "glgrid.png").string();
    ASSERT_EQ(run_program({"gs", "-dSAFE", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72",
                           "-sDEVICE=png16m", "-sOutputFile=" + png, picture.string()},
                          log),
              0);
    RgbImage image;
    ASSERT_TRUE(image.read(png));
    std::set<std::array<int, 3>> seen;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            seen.insert(image.at(x, y));
    // The EPS writes colour components with two decimals: within 3 of the palette's.
    for (int region : {1, 2}) {
        const std::array<int, 3> want =
            rgb_of(palette.words[(size_t)PlotStyle::level_color(&gl.style, region, 2)] & 0xFFFFFF);
        bool found = false;
        for (const auto& c : seen)
            found = found || (std::abs(c[0] - want[0]) <= 3 && std::abs(c[1] - want[1]) <= 3 &&
                              std::abs(c[2] - want[2]) <= 3);
        EXPECT_TRUE(found) << "region " << region;
    }
}

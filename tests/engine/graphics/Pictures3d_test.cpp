// The plots of a three-dimensional run on a hand-built two-layer block (those of
// samples/plots_3d.pde and the kinds it leaves out): every kind drawn in one plots
// group, recorded in the graphics file and read back record by record, each picture
// exported as EPS and SVG that the readers open; the GL scene's export shows the
// projected faces in their colours.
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

// The kinds the sample leaves out, drawn with its own.
const char* const more = R"(    VECTOR(grad(temp)) ON y = 0.5
    GLCONTOUR(temp)
    GLSURFACE(temp) ON z = 0.5
)";

std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

// The plots of samples/plots_3d.pde (and the kinds it leaves out) on the block the
// sample describes, each with EPS and SVG pictures.
TEST_F(BoxProblem, EveryThreeDimensionalPlotIsDrawnRecordedAndExported) {
    if (!palette.built()) ColorNameTable::build_palette(palette, 7);
    std::string text = file_text(std::filesystem::path(MORVANE_SAMPLES) / "plots_3d.pde");
    const size_t at = text.find("PLOTS\n");
    ASSERT_NE(at, std::string::npos);
    text.insert(at + 6, more);
    box.surfaces = {0, 0.5, 1};
    box.nz = {1};
    box.materials = {1, 2};
    prepare_box(
        text, [](const DPoint3& p) { return p.x * p.x + p.y + p.z * p.z; }, 2);
    const int count = pd->plots_list.length();
    ASSERT_EQ(count, 12);
    for (int i = 1; i <= count; i++)
        for (int f : {Plot::eps, Plot::svg})
            plot(pd->plots_list[i]).pictures[f] = {800, 0};
    ASSERT_TRUE(attempt([&] {
        Control::initialize_plots(*pd);
        DoPlot::show_plots(*pd, pd->plots_list);
    })) << error;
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

    // The GLGRID export shows its faces in the colours of the two materials.
    REQUIRE_PROGRAM("gs");
    Plot& gl = plot(pd->plots_list[11]);
    ASSERT_EQ(gl.kind, plot_kind::glmesh);
    std::filesystem::path picture;
    for (const auto& f : eps)
        if (f.filename().string().find("_11") != std::string::npos) picture = f;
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
    for (int material : {1, 2}) {
        const std::array<int, 3> want = rgb_of(
            palette.words[(size_t)PlotStyle::level_color(&gl.style, material, 2)] & 0xFFFFFF);
        bool found = false;
        for (const auto& c : seen)
            found = found || (std::abs(c[0] - want[0]) <= 3 && std::abs(c[1] - want[1]) <= 3 &&
                              std::abs(c[2] - want[2]) <= 3);
        EXPECT_TRUE(found) << "material " << material;
    }
}

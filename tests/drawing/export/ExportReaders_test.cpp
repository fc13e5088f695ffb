// The export files as other programs read them: Ghostscript renders the EPS,
// xmllint validates the SVG against its DTD and rsvg-convert renders it,
// printemf reads the metafile's records and emf2svg-conv converts it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "canvas/Drawing.h"
#include "canvas/SurfaceFaceSet.h"
#include "fe/CellPoint.h"
#include "style/ViewPoint.h"
#include "support/ExportFixture.h"
#include "support/ExportReaders.h"

namespace {

using Rgb = std::array<int, 3>;
const Rgb white = {255, 255, 255}, blue = {0, 0, 255}, red = {255, 0, 0};

struct Readers : ExportTest {
    std::string out(const char* name) const { return (dir / name).string(); }
    std::string log() const { return out("log"); }
    // Runs a renderer that writes out(png); its exit status, the image read back.
    int render(std::vector<std::string> command, const char* png, RgbImage& image) {
        const int status = run_program(command, log());
        if (status == 0) {
            EXPECT_TRUE(image.read(out(png)));
        }
        return status;
    }
    // The EPS at 72 dpi, one pixel a point.
    int render_eps(const std::string& eps, RgbImage& image) {
        return render({"gs", "-dSAFE", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72",
                       "-sDEVICE=png16m", "-sOutputFile=" + out("eps.png"), eps},
                      "eps.png", image);
    }
    int render_svg(const std::string& svg, RgbImage& image) {
        return render({"rsvg-convert", "-b", "white", "-o", out("svg.png"), svg}, "svg.png", image);
    }
    int validate_svg(const std::string& svg) {
        return run_program({"xmllint", "--noout", "--valid", "--nonet", svg}, log());
    }
};

TEST_F(Readers, ABlueSquareShowsInEveryFormat) {
    REQUIRE_PROGRAM("gs");
    REQUIRE_PROGRAM("rsvg-convert");
    REQUIRE_PROGRAM("xmllint");
    REQUIRE_PROGRAM("printemf");
    REQUIRE_PROGRAM("emf2svg-conv");
    // Device 144-400 x 164-419.
    list().set_colors(palette.black, palette.blue);
    list().rect(0.25f, 0.25f, 0.75f, 0.75f, DLrectfill);
    show();
    auto check = [](const RgbImage& image, const char* what) {
        EXPECT_EQ(image.at(272, 290), blue) << what;
        EXPECT_EQ(image.at(700, 300), white) << what;
        EXPECT_EQ(image.at(140, 290), white) << what;
    };

    EXPECT_NE(export_page("eps").find("\n%%BoundingBox: 40 40 840 640\n"), std::string::npos);
    RgbImage eps;
    ASSERT_EQ(render_eps(base() + ".eps", eps), 0) << file_bytes(log());
    EXPECT_EQ(eps.width, 800);
    EXPECT_EQ(eps.height, 600);
    check(eps, "EPS");

    export_page("svg");
    EXPECT_EQ(validate_svg(base() + ".svg"), 0) << file_bytes(log());
    RgbImage svg;
    ASSERT_EQ(render_svg(base() + ".svg", svg), 0) << file_bytes(log());
    EXPECT_EQ(svg.width, 800);
    EXPECT_EQ(svg.height, 600);
    check(svg, "SVG");

    export_page("emf");
    ASSERT_EQ(run_program({"printemf", base() + ".emf"}, log()), 0) << file_bytes(log());
    const std::string dump = file_bytes(log());
    EXPECT_NE(dump.find("*EOF*"), std::string::npos) << dump;
    EXPECT_NE(dump.find("rclBox\t: (144, 164) - (400, 419)"), std::string::npos) << dump;
    ASSERT_EQ(run_program({"emf2svg-conv", "-i", base() + ".emf", "-o", out("emf.svg")}, log()), 0)
        << file_bytes(log());
    RgbImage emf;
    ASSERT_EQ(render_svg(out("emf.svg"), emf), 0) << file_bytes(log());
    check(emf, "EMF");
}

TEST_F(Readers, TheMetafilesFontAndTextRecordsReadBack) {
    REQUIRE_PROGRAM("printemf");
    list().move(0.5f, 0.5f);
    list().text_font(0, 30, 4, 0);
    list().print("Max 20\xB0");
    show();
    export_page("emf");
    ASSERT_EQ(run_program({"printemf", base() + ".emf"}, log()), 0) << file_bytes(log());
    const std::string dump = file_bytes(log());
    EXPECT_NE(dump.find("*EXTCREATEFONTINDIRECTW*"), std::string::npos) << dump;
    EXPECT_NE(dump.find("lfFaceName\t\t: 'Arial'"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Max 20\xC2\xB0"), std::string::npos) << dump;
    EXPECT_NE(dump.find("*EOF*"), std::string::npos) << dump;
}

TEST_F(Readers, PathsAfterAStrokeAndColourChangesRenderInGhostscript) {
    REQUIRE_PROGRAM("gs");
    // A line, then a draw and a text from its end: PostScript has no current
    // point after the line's stroke.
    list().line(0.1f, 0.2f, 0.5f, 0.2f);
    list().draw(0.9f, 0.2f);
    list().line(0.1f, 0.1f, 0.5f, 0.1f);
    list().text_font(0, 20, 0, 0);
    list().print("end");
    // A thick path in blue that turns red half-way.
    list().pen_width(20);
    list().pen_color(palette.blue);
    list().move(0.1f, 0.5f);
    list().draw(0.5f, 0.5f);
    list().pen_color(palette.red);
    list().draw(0.9f, 0.5f);
    show();
    export_page("eps");
    RgbImage image;
    ASSERT_EQ(render_eps(base() + ".eps", image), 0) << file_bytes(log());
    EXPECT_EQ(image.at(16 + 153, 291), blue);  // x = 0.3
    EXPECT_EQ(image.at(16 + 358, 291), red);   // x = 0.7
    EXPECT_NE(image.at(16 + 358, 444), white); // the draw after the line, at x = 0.7, y = 0.2
}

TEST_F(Readers, TextBytesThatAreNotUtf8StayValidXml) {
    REQUIRE_PROGRAM("xmllint");
    list(3).move(0.5f, 0.5f);
    list(3).print("T = 20\xB0"
                  "C <a> & \x01\xFF");
    list(4).print("\xC3\xA9t\xC3\xA9");
    show();
    export_page("svg");
    EXPECT_EQ(validate_svg(base() + ".svg"), 0) << file_bytes(log());
}

// Two triangles seen from above, one over the other: the nearer colour shows
// where they overlap, whichever was added first.
TEST_F(Readers, TheNearerOfTwoOverlappingFacesShowsInTheEps) {
    REQUIRE_PROGRAM("gs");
    for (bool near_first : {true, false}) {
        PlotStyle style;
        Drawing d(nullptr, &style);
        SurfaceFaceSet faces;
        auto add = [&](double z, int colour) {
            const int a = faces.add_vertex({0, 0, z});
            const int b = faces.add_vertex({1, 0, z});
            const int c = faces.add_vertex({0, 1, z});
            faces.add_face(a, b, c, colour);
        };
        if (near_first)
            add(1, palette.blue), add(0, palette.red);
        else
            add(0, palette.red), add(1, palette.blue);
        faces.finish();
        // A tall box, so that the two planes lie close together in the view.
        faces.set_box({0, 0, -4}, {1, 1, 5});
        d.set_3d_window(faces.box, 0, true, false, 1.1);
        ViewPoint vp;
        vp.set_angles(3, 20, 200);
        faces.draw(d, vp, false);
        d.page_list->swap_lists();
        const std::string name = out("faces");
        d.export_drawing(name.c_str(), 2, 800, 1);
        RgbImage image;
        ASSERT_EQ(render_eps(name + ".eps", image), 0) << file_bytes(log());
        // A point of the upper face whose projection lies well inside the
        // lower face's projection too.
        const DPoint2 p = d.project({0.3, 0.3, 1});
        const DPoint2 lower[3] = {d.project({0, 0, 0}), d.project({1, 0, 0}), d.project({0, 1, 0})};
        double lambda[3];
        ASSERT_GT(triangle_barycentric(lambda, {lower[0].x, lower[0].y, 0},
                                       {lower[1].x, lower[1].y, 0}, {lower[2].x, lower[2].y, 0},
                                       {p.x, p.y, 0}),
                  0.1);
        const int x = 16 + int(512 * d.page_x(p.x)), y = 546 - int(510 * d.page_y(p.y));
        EXPECT_EQ(image.at(x, y), blue)
            << (near_first ? "nearer added first" : "nearer added last");
    }
}

} // namespace

// SUMMARY pages drawn: rows and columns of the items, the framing, and the
// page's picture exports opened by their readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "canvas/Drawing.h"
#include "evaluation/Evaluator.h"
#include "evaluation/EvaluatorSet.h"
#include "graphics/SummaryPicture.h"
#include "lists/DrawOps.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotKinds.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "trees/Tree.h"
#include "support/DrawRecords.h"
#include "support/ExportReaders.h"
#include "support/PlotProblem.h"

namespace {

struct SummaryPages : PlotProblem {
    void SetUp() override {
        PlotProblem::SetUp();
        make("page", plot_kind::summary);
    }
    // n items "vK= K" on a page titled "Page" (no title when empty).
    void items(int n, const char* title = "Page", int label_length = 2) {
        if (title[0]) plot->titles.append(title);
        for (int k = 1; k <= n; k++) {
            plot->reports.emplace_back();
            ReportItem& r = plot->reports.back();
            char name[16];
            std::snprintf(name, sizeof name, "v%d", k);
            std::string label = name;
            if ((int)label.size() < label_length) label.resize((size_t)label_length, 'x');
            r.name.set(label.c_str());
            r.values.push(new Tree((double)k));
        }
        pd->DIGITS = 4;
    }
    // The texts of the shown main list with their position in rows (y) and x.
    struct At {
        std::string text;
        double x, row;
    };
    std::vector<At> page(double rows) {
        std::vector<At> r;
        double x = 0, y = 0;
        for (const DrawRecord& d : shown_records(*plot->drawing.page_list->list(1))) {
            if (d.op == DLmove) x = d.f(0) * rows, y = d.f(1) * rows;
            if (d.op == DLprint) r.push_back({d.text(), x, y});
        }
        return r;
    }
};

TEST_F(SummaryPages, FortyShortItemsFillTwoColumnsOfThirtyFiveRows) {
    items(40);
    SummaryPicture::do_plot(*plot, false, e, e);
    const std::vector<At> p = page(35);
    ASSERT_EQ(p.size(), 41u);
    EXPECT_EQ(p[0].text, "Page");
    EXPECT_NEAR(p[0].x, 1, 1e-5);
    EXPECT_NEAR(p[0].row, 33, 1e-5);
    // 32 items from row 31 down to row 0 at x = 1, the rest from row 31 at 1 + 35/2.
    for (int k = 1; k <= 40; k++) {
        const At& a = p[(size_t)k];
        // DIGITS = 4 characters: 1.00 ... 9.00, 10.0 ...
        char want[32];
        std::snprintf(want, sizeof want, k < 10 ? "v%d= %d.00" : "v%d= %d.0", k, k);
        EXPECT_EQ(a.text, want) << k;
        EXPECT_NEAR(a.x, k <= 32 ? 1 : 18, 1e-4) << k;
        EXPECT_NEAR(a.row, k <= 32 ? 32 - k : 64 - k, 1e-4) << k;
    }
    // Framed: the strips are shown too.
    EXPECT_FALSE(printed(shown_records(*plot->drawing.page_list->list(4))).empty());
}

TEST_F(SummaryPages, LongLabelsMakeOneTallColumnAndNoTitleStartsHigher) {
    // A label of 47 characters exceeds 4/3 of max(35, 20): one column of 45 rows.
    items(40, "Page", 47);
    SummaryPicture::do_plot(*plot, false, e, e);
    std::vector<At> p = page(45);
    ASSERT_EQ(p.size(), 41u);
    EXPECT_NEAR(p[0].row, 43, 1e-4);
    EXPECT_NEAR(p[1].row, 41, 1e-4);
    EXPECT_NEAR(p[40].row, 2, 1e-4);
    EXPECT_NEAR(p[40].x, 1, 1e-4);
    // Without a title the items start two rows below the top.
    plot.reset(make_plot(plot_kind::summary, pd.get()));
    items(3, "");
    SummaryPicture::do_plot(*plot, false, e, e);
    p = page(35);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NEAR(p[0].row, 33, 1e-4);
}

TEST_F(SummaryPages, PictureExportsOpenInTheirReaders) {
    items(40);
    plot->pictures[Plot::emf] = {800, 0};
    plot->pictures[Plot::eps] = {800, 0};
    plot->pictures[Plot::svg] = {800, 0};
    plot->pictures[Plot::png] = {800, 0};
    SummaryPicture::do_plot(*plot, true, e, e);
    const std::string base = (dir / "page_01").string();
    EXPECT_FALSE(std::filesystem::exists(base + ".png"));
    const std::string log = (dir / "reader.txt").string();
    for (const char* ext : {".eps", ".svg", ".emf"}) {
        const std::string bytes = read_text(base + ext);
        ASSERT_FALSE(bytes.empty()) << ext;
        // The item texts are in the file (EMF text is UTF-16).
        const char* text = "v40= 40.0";
        std::string want = text;
        if (std::string(ext) == ".emf") {
            want.assign(2 * std::strlen(text), '\0');
            for (size_t i = 0; text[i]; i++)
                want[2 * i] = text[i];
        }
        EXPECT_NE(bytes.find(want), std::string::npos) << ext;
    }
    if (have_program("gs")) {
        EXPECT_EQ(run_program({"gs", "-dSAFE", "-dBATCH", "-dNOPAUSE", "-dEPSCrop",
                               "-sDEVICE=nullpage", base + ".eps"},
                              log),
                  0)
            << read_text(log);
    } else {
        std::printf("gs is not installed: the EPS page is not opened\n");
    }
    if (have_program("xmllint")) {
        EXPECT_EQ(run_program({"xmllint", "--noout", "--valid", "--nonet", base + ".svg"}, log), 0)
            << read_text(log);
    } else {
        std::printf("xmllint is not installed: the SVG page is not validated\n");
    }
    if (have_program("printemf")) {
        EXPECT_EQ(run_program({"printemf", base + ".emf"}, log), 0) << read_text(log);
    } else {
        std::printf("printemf is not installed: the EMF page is not read\n");
    }
}

} // namespace

// Test helper: a graphics-file sink that keeps what the reader hands over, and
// the comparison of a read record's lists with a drawing's shown lists.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "canvas/Drawing.h"
#include "plots/GraphicsFile.h"
#include "support/DrawRecords.h"

struct KeepGraphics : GraphicsFile::Sink {
    GraphicsFile::Header h;
    std::vector<GraphicsFile::Group> groups;
    bool header(const GraphicsFile::Header& x) override {
        h = x;
        return true;
    }
    bool group(GraphicsFile::Group& g) override {
        groups.push_back(std::move(g));
        return true;
    }
};

// Each of the record's four lists holds the records of the drawing's list.
inline void expect_same_lists(const GraphicsFile::Record& r, Drawing& d) {
    for (int i = 0; i < 4; i++) {
        DrawList& read = *r.lists[(size_t)i];
        read.swap();
        const auto got = shown_records(read);
        const auto want = shown_records(*d.page_list->list(i + 1));
        ASSERT_EQ(got.size(), want.size()) << "list " << i + 1;
        for (size_t k = 0; k < got.size(); k++) {
            EXPECT_EQ(got[k].op, want[k].op) << "list " << i + 1 << " record " << k;
            EXPECT_EQ(got[k].words, want[k].words) << "list " << i + 1 << " record " << k;
        }
    }
}

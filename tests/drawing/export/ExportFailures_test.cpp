// What the exports do when a record cannot be written or a file cannot be made.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/RTException.h"
#include "support/ExportFixture.h"
#include "support/RecordingServices.h"

namespace {

struct Failures : ExportTest {};

// A refused record ends the export and drops what was written: an older file of
// the name stays as it was, and no part file is left under it.
TEST_F(Failures, ARefusedRecordEndsTheExportAndLeavesTheOldFile) {
    struct Case {
        const char* format;
        int op;
        const char* message;
    } cases[] = {
        {"eps", DLarc, "Illegal EPS arc"},     {"eps", DLclipwinp, "Illegal EPS clipwinp"},
        {"svg", DLpolyp, "Illegal SVG polyp"}, {"svg", DLclipwinp, "SVG clipwinp"},
        {"emf", DLflood, "Illegal EMF flood"}, {"emf", DLmovep, "Illegal EMF movep"},
    };
    for (const Case& c : cases) {
        fresh_page();
        const std::string path = base() + "." + c.format;
        std::filesystem::remove(path);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        {
            std::FILE* old = std::fopen(path.c_str(), "wb");
            ASSERT_NE(old, nullptr);
            std::fputs("old", old);
            std::fclose(old);
        }
        list().line(0, 0, 1, 1);
        record(c.op, {0, 0, 0, 0});
        list().line(0, 0, 1, 0);
        show();
        try {
            export_page(c.format);
            ADD_FAILURE() << c.message << ": no refusal";
        } catch (RTException& e) {
            EXPECT_STREQ(e.message, c.message);
        }
        EXPECT_EQ(file_bytes(path), "old") << c.message;
        for (const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// A file that cannot be created or written is no export: the device keeps the
// file and the reason (its caller reports them), and writes nothing else.
TEST_F(Failures, AFileThatCannotBeCreatedOrWrittenIsReported) {
    const bool full = access("/dev/full", W_OK) == 0;
    list().line(0, 0, 1, 1);
    show();
    struct Case {
        std::string name;
        const char* failed; // what the reason says
    } cases[] = {
        {(dir / "missing" / "page").string(), "cannot be created: No such file or directory"},
        // The device that is always full, under a link of the file's name.
        {(dir / "full").string(), "could not be written: No space left on device"}};
    for (const char* extension : {".eps", ".svg", ".emf"})
        if (full) std::filesystem::create_symlink("/dev/full", cases[1].name + extension);
    for (const Case& c : cases) {
        if (std::string(c.failed).find("written") != std::string::npos && !full) continue;
        RecordingServices ui;
        ExportDevice d(800, 600, 1);
        const char* extensions[3] = {".eps", ".svg", ".emf"};
        for (int k = 0; k < 3; ++k) {
            d.error.clear();
            const bool written = k == 0   ? d.export_eps(c.name.c_str(), &pages)
                                 : k == 1 ? d.export_svg(c.name.c_str(), &pages)
                                          : d.export_emf(c.name.c_str(), &pages);
            EXPECT_FALSE(written);
            EXPECT_EQ(d.error, "File " + c.name + extensions[k] + " " + c.failed);
        }
        EXPECT_TRUE(ui.calls_of("askok").empty());
        if (full) {
            for (const char* extension : {".eps", ".svg", ".emf"})
                EXPECT_TRUE(std::filesystem::is_symlink(cases[1].name + extension));
        }
    }
}

} // namespace

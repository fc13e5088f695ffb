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

TEST_F(Failures, ARefusedRecordEndsTheExportWithTheFileAsFarAsItGot) {
    // A line, the refused record, another line: the file holds the header and
    // the first line, and nothing after it.
    struct Case {
        const char* format;
        int op;
        const char* message;
        std::string tail;
    } cases[] = {
        {"eps", DLarc, "Illegal EPS arc", "gsave\n1 setlinewidth\n16 54 M 528 564 LS\n"},
        {"eps", DLclipwinp, "Illegal EPS clipwinp", "16 54 M 528 564 LS\n"},
        {"svg", DLpolyp, "Illegal SVG polyp",
         "<line x1=\"16\" y1=\"546\" x2=\"528\" y2=\"36\" style=\"stroke:#000000; \" />\n"},
        {"svg", DLclipwinp, "SVG clipwinp", "style=\"stroke:#000000; \" />\n"},
        {"emf", DLflood, "Illegal EMF flood", ""},
        {"emf", DLmovep, "Illegal EMF movep", ""},
    };
    for (const Case& c : cases) {
        fresh_page();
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
        const std::string b = file_bytes(base() + "." + c.format);
        if (std::string(c.format) == "emf") {
            // The header counts the records written; no end record follows.
            EXPECT_EQ(emf_records(b).back(), "LINETO 528 36") << c.message;
            uint32_t bytes;
            std::memcpy(&bytes, b.data() + 48, 4);
            EXPECT_EQ(bytes, b.size());
            EXPECT_NE(b.substr(b.size() - 20, 4), std::string("\x0E\0\0\0", 4));
            continue;
        }
        ASSERT_GT(b.size(), c.tail.size());
        EXPECT_EQ(b.substr(b.size() - c.tail.size()), c.tail) << c.message;
    }
}

TEST_F(Failures, AFileThatCannotBeCreatedOrWrittenIsReported) {
    const bool full = access("/dev/full", W_OK) == 0;
    list().line(0, 0, 1, 1);
    show();
    struct Case {
        std::string name;
        const char* failed; // "create" or "write"
        const char* reason;
    } cases[] = {{(dir / "missing" / "page").string(), "create", "No such file or directory"},
                 // The device that is always full, under the file's name.
                 {(dir / "full").string(), "write", "No space left on device"}};
    for (const char* extension : {".eps", ".svg", ".emf"})
        if (full) std::filesystem::create_symlink("/dev/full", cases[1].name + extension);
    for (const Case& c : cases) {
        if (std::string(c.failed) == "write" && !full) continue;
        RecordingServices ui;
        ExportDevice d(800, 600, 1);
        EXPECT_FALSE(d.export_eps(c.name.c_str(), &pages));
        EXPECT_FALSE(d.export_svg(c.name.c_str(), &pages));
        EXPECT_FALSE(d.export_emf(c.name.c_str(), &pages));
        const auto calls = ui.calls_of("askok");
        ASSERT_EQ(calls.size(), 3u);
        const char* formats[3] = {"EPS", "SVG", "EMF"};
        const char* extensions[3] = {".eps", ".svg", ".emf"};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(calls[k].text, std::string(formats[k]) + " file " + c.failed + " failed!");
            EXPECT_EQ(calls[k].title, c.name + extensions[k] + ": " + c.reason);
        }
    }
}

} // namespace

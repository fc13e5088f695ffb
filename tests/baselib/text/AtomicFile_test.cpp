// The atomically replaced output file: the final name holds either the old file
// or the whole new one, whatever fails on the way, and every failure names the
// file and the reason.
#include "text/AtomicFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "support/TempDirTest.h"

namespace {

class AtomicFileTest : public TempDirTest {
protected:
    size_t entries() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
            ++n;
        return n;
    }
};

// Buffered pieces, formatted output through the stream and a rewrite of an
// earlier offset land in one file; an append continues the old content, and a
// rewrite there counts from where the append began.
TEST_F(AtomicFileTest, PiecesStreamAndRewriteMakeOneFileAndAppendContinuesIt) {
    const std::string path = (dir / "a.txt").string();
    AtomicFile f;
    ASSERT_TRUE(f.open(path));
    f.put("xxxx");
    f.put_char('|');
    std::fprintf(f.stream(), "%d", 42);
    const std::string big(AtomicFile::capacity + 10, 'b');
    f.put(big.data(), big.size());
    f.rewrite(0, "head", 4);
    EXPECT_FALSE(std::filesystem::exists(path)); // nothing under the final name yet
    ASSERT_TRUE(f.commit()) << f.error();
    EXPECT_EQ(read_text(path), "head|42" + big);

    write_file("b.txt", "old;");
    ASSERT_TRUE(f.open((dir / "b.txt").string(), true));
    f.put("new");
    f.rewrite(0, "N", 1);
    EXPECT_EQ(f.position(), 3u);
    ASSERT_TRUE(f.commit()) << f.error();
    EXPECT_EQ(read_text(dir / "b.txt"), "old;New");
    EXPECT_EQ(entries(), 2u); // no temporary left
}

// A file that cannot be made, and one dropped or destroyed before its commit,
// leave the old file as it was and no temporary.
TEST_F(AtomicFileTest, AFailedOrDroppedFileLeavesTheOldOne) {
    const struct {
        std::string path, reason;
    } refused[] = {
        {(dir / "no" / "x.txt").string(), "cannot be created: No such file or directory"},
        {(dir / std::string(300, 'n')).string(), "cannot be created: File name too long"},
    };
    for (const auto& r : refused) {
        AtomicFile f;
        EXPECT_FALSE(f.open(r.path));
        EXPECT_FALSE(f.commit());
        EXPECT_EQ(f.error(), "File " + r.path + " " + r.reason);
    }
    // The longest name a folder holds still gets a temporary beside it.
    const std::string longest = (dir / std::string(255, 'l')).string();
    {
        AtomicFile f;
        ASSERT_TRUE(f.open(longest)) << f.error();
        f.put("x");
        ASSERT_TRUE(f.commit()) << f.error();
    }
    const std::string path = write_file("keep.txt", "old");
    {
        AtomicFile f;
        ASSERT_TRUE(f.open(path));
        f.put("new");
    }
    AtomicFile g;
    ASSERT_TRUE(g.open(path));
    g.put("new");
    g.abandon();
    EXPECT_EQ(read_text(path), "old");
    EXPECT_EQ(entries(), 2u);
}

// A disk that fills (a file-size limit makes the writes fail the same way): the
// write through either path fails, the commit says so with the file and the
// reason, and the old file stays.
TEST_F(AtomicFileTest, AFullDiskIsACommitFailureAndTheOldFileStays) {
    const std::string path = write_file("full.txt", "old");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    const struct rlimit small = {4096, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string block(AtomicFile::capacity, 'z');
    bool put_failed = true, stream_failed = true;
    std::string put_error, stream_error;
    {
        AtomicFile f;
        if (f.open(path)) {
            f.put(block.data(), block.size());
            f.put("end");
            put_failed = !f.commit();
            put_error = f.error();
        }
        if (f.open(path)) {
            for (int i = 0; i < 2000; i++)
                std::fprintf(f.stream(), "%s\n", "a line of a formatted export");
            stream_failed = !f.commit();
            stream_error = f.error();
        }
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(put_failed);
    EXPECT_TRUE(stream_failed);
    EXPECT_EQ(put_error, "File " + path + " could not be written: File too large");
    EXPECT_EQ(stream_error, "File " + path + " could not be written: File too large");
    EXPECT_EQ(read_text(path), "old");
    EXPECT_EQ(entries(), 1u);
}

} // namespace

// Reading a graphics file: one group whose plot record holds 10^6 line segments
// in its main list (about 20 MB), read record by record through the reader's
// sink, against the writer's throughput on the same record.  Medians with min
// and max of repeated runs, in MB/s.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/timing.h"
#include "canvas/Drawing.h"
#include "plots/GraphicsFile.h"
#include "style/PlotStyle.h"
#include "text/BFile.h"

namespace {

constexpr int segments = 1'000'000;

// Keeps nothing of the data it is handed except a running count of records, which the timed read
// compares with the single record written.
struct Drop : GraphicsFile::Sink {
    size_t records = 0;
    bool header(const GraphicsFile::Header&) override { return true; }
    bool group(GraphicsFile::Group& g) override {
        records += g.records.size();
        return true;
    }
};

// Recreates the file from scratch on each call, so a timed write includes creating and closing it.
// The order and width of the fields must match what GraphicsFile::read takes in, or the read check
// in main ends the program.
void write_file(const std::string& path, Drawing& d) {
    BFile f;
    if (!f.create(32768, path.c_str())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    f.write_cstring("Morvane 8.01/L64");
    f.write_cstring("bench.pde  00:00:00 1/1/26");
    for (int v : {1, 0, 0, 0, 0})
        f.write_short((uint16_t)v);
    f.write_int(100), f.write_int(200), f.write_double(0), f.write_double(0);
    f.write_int(0), f.write_int(0);
    for (int v : {0, 1, 1, 0})
        f.write_short((uint16_t)v);
    GraphicsFile::write_record(f, 1, 1, 0, 1, "segments", 1, 6, d);
    f.write_short(0);
    f.close();
}

void print(const char* what, const bench::Stats& s) {
    std::printf("  %-34s median %8.1f  min %8.1f  max %8.1f MB/s (%d runs)\n", what, s.median,
                s.min, s.max, s.runs);
}

} // namespace

int main() {
    PlotStyle style;
    Drawing d(nullptr, &style);
    d.select_list(1);
    d.set_extent(0, 0, 1, 1, false);
    for (int i = 0; i < segments; i++) {
        // The cast comes before the division because integer division would give 0 for every i.
        // With i = 250000, t is 0.25 and the segment runs from (0.25, 0.25) to (0.75, 0.75),
        // inside the unit extent.
        const double t = (double)i / segments;
        d.line(t, 0.25, 1 - t, 0.75);
    }
    d.page_list->swap_lists();
    const std::string path =
        (std::filesystem::temp_directory_path() / "morvane_bench_read.pg8").string();
    // This untimed write gives the size that both rates divide by; the timed writes repeat the
    // same drawing.
    write_file(path, d);
    const double mb = (double)std::filesystem::file_size(path) / 1e6;
    std::printf("graphics file of %d segments: %.1f MB\n", segments, mb);
    const bench::Stats write = bench::repeat([&] { write_file(path, d); });
    const bench::Stats read = bench::repeat([&] {
        // A fresh sink for each run starts the count at 0; a shared one would reach 2 on the
        // second run and fail the check.
        Drop sink;
        const GraphicsFile::Result r = GraphicsFile::read(path.c_str(), sink);
        if (!r.ok || sink.records != 1) {
            std::fprintf(stderr, "read failed: %s\n", r.message.c_str());
            std::exit(1);
        }
    });
    print("writing (record through write_record)", write.rate(mb));
    print("reading (record to the sink)", read.rate(mb));
    // The medians here are times, so the speed ratio is inverted: 0.2 s writing against 0.1 s
    // reading prints 2.00.
    std::printf("  reading / writing speed %.2f\n", write.median / read.median);
    std::filesystem::remove(path);
    return 0;
}

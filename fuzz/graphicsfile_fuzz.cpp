// The graphics-file reader on an arbitrary file (named ".pg8").  The reading
// ends with one of the reader's messages or without error; every group handed
// over is whole: as many records as it announced, none more than the slots,
// each slot inside 1..S, four lists each; a read list replays to its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "lists/DrawOps.h"
#include "plots/GraphicsFile.h"

namespace {

struct Check : GraphicsFile::Sink {
    int slots = 0;
    int groups = 0;
    bool header(const GraphicsFile::Header& h) override {
        if (h.version_tag != 8) std::abort();
        slots = h.slots;
        return true;
    }
    bool group(GraphicsFile::Group& g) override {
        if (g.index != ++groups || g.nodes <= 0) std::abort();
        if ((int)g.records.size() > slots || g.records.empty()) std::abort();
        for (GraphicsFile::Record& r : g.records) {
            if (r.slot < 1 || r.slot > slots) std::abort();
            for (auto& list : r.lists) {
                if (!list) std::abort();
                list->swap();
                list->start_replay();
                uint32_t n = 0;
                for (int op; (op = list->next_record(n)) != DLend;)
                    list->skip_words(n);
            }
        }
        return true;
    }
};

bool known(const std::string& m) {
    static const char* const messages[] = {
        "Empty Plot File",
        "Empty View File.",
        "CORRUPTED PLOTFILE",
        ("Morvane version 8 cannot display graphic files from other versions.\nUse Morvane "
         "version 7 to view this file.\n"),
        "Bad View Header : Op not DLstartplot",
        "Bad View Header : u != xid",
        "Bad Drawlist",
    };
    for (const char* k : messages)
        if (m == k) return true;
    return m.rfind("Internal version tag (", 0) == 0 &&
           m.find(") does not match file extension (8).") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_logs();
    const std::string path = fuzz::put_file("fuzz.pg8", data, size);
    Check sink;
    const GraphicsFile::Result r = GraphicsFile::read(path.c_str(), sink);
    if (r.groups != sink.groups) std::abort();
    if (!r.ok && !known(r.message)) std::abort();
    return 0;
}

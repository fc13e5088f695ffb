// A serialised display list from arbitrary bytes, in both byte orders: a run
// is refused or read; a read list is replayed, exported as EPS, SVG and EMF
// (a record a format cannot write may end an export with its error), written,
// read back and written again, and the two files must be equal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "export/ExportDevice.h"
#include "fuzz/FuzzSupport.h"
#include "lists/DrawList.h"
#include "runtime/RTException.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "text/BFile.h"

namespace {

// Writes the shown chain of the list; false when the list holds an op past
// the table.
bool write(DrawList& list, const std::string& path, int32_t id, bool swap) {
    BFile f;
    if (!f.create(4096, path.c_str())) std::abort();
    f.set_swap(swap);
    bool ok = true;
    try {
        DrawList::write_list(&list, f, id);
    } catch (RTException&) {
        ok = false;
    }
    f.close();
    return ok;
}

void read(DrawList& list, const std::string& path, int32_t id, bool swap) {
    BFile f;
    if (!f.open(4096, path.c_str())) std::abort();
    f.set_swap(swap);
    DrawList::read_list(&list, f, id);
    f.close_read();
}

// Reads every record of the shown chain, texts through their reader.
void replay(DrawList& list) {
    list.start_replay();
    BString text;
    for (;;) {
        uint32_t n;
        int op = list.next_record(n);
        if (op == DLend) break;
        if (op == DLprint && n < 65536) {
            if (list.read_text(text, n) > 255 || text.length > 255) std::abort();
            continue;
        }
        for (uint32_t i = 0; i < n; ++i)
            list.read_word();
    }
}

// The list as the main list of a page, in the three formats.
void export_all(PageList& page) {
    const std::string name = fuzz::scratch_folder() + "/page";
    page.set_export_layout();
    ExportDevice device(800, 600, 2);
    for (int format = 1; format <= 3; ++format) {
        try {
            if (format == 1) device.export_emf(name.c_str(), &page);
            if (format == 2) device.export_eps(name.c_str(), &page);
            if (format == 3) device.export_svg(name.c_str(), &page);
        } catch (RTException&) {
        }
    }
    page.reset_layout();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_logs();
    static const bool coloured = [] {
        ColorNameTable::build_palette(palette, 7);
        return true;
    }();
    (void)coloured;
    const std::string run = fuzz::put_file("run", data, size);
    const std::string first = fuzz::scratch_folder() + "/first";
    const std::string second = fuzz::scratch_folder() + "/second";
    for (bool swap : {false, true}) {
        uint32_t id = 0;
        if (size >= 8) std::memcpy(&id, data + 4, 4);
        if (swap) id = __builtin_bswap32(id);
        PageList page;
        DrawList& a = *page.list(1);
        try {
            read(a, run, int32_t(id), swap);
        } catch (RTException&) {
            if (a.back_head) std::abort(); // a refused run leaves nothing built
            continue;
        }
        a.swap();
        replay(a);
        export_all(page);
        if (!write(a, first, int32_t(id), swap)) continue;
        DrawList b;
        read(b, first, int32_t(id), swap); // our own file never fails
        b.swap();
        if (!write(b, second, int32_t(id), swap)) std::abort();
        if (fuzz::read_file(first) != fuzz::read_file(second)) std::abort();
    }
    return 0;
}

// The serialised form of a display list in a graphics file.
#include <algorithm>
#include <bit>
#include <cstring>

#include "lists/DrawList.h"
#include "runtime/ExecError.h"
#include "runtime/RTException.h"
#include "text/BFile.h"

namespace {

constexpr uint32_t startplot_head = 0x0001002A;
constexpr int staging_words = 2048;

uint32_t to_file(uint32_t w, bool swap) {
    return swap ? __builtin_bswap32(w) : w;
}

void write_word(BFile& file, uint32_t w) {
    file.write_int(int32_t(w));
}

// Copies n payload words of the front chain from the replay cursor to the
// file, a page's run at a time.
void copy_payload(DrawList& list, BFile& file, uint32_t n) {
    uint32_t staging[staging_words];
    while (n > 0) {
        DrawListPage* p = list.front_current;
        while (p && p->replay >= p->count && p->next) {
            p = p->next;
            p->replay = 0;
            list.front_current = p;
        }
        int k;
        if (!p || p->replay >= p->count) {
            // Past the chain's end every word reads 0.
            k = int(std::min<uint32_t>(n, staging_words));
            std::memset(staging, 0, sizeof(uint32_t) * size_t(k));
        } else {
            k = int(
                std::min<uint32_t>({n, uint32_t(p->count - p->replay), uint32_t(staging_words)}));
            const uint32_t* from = p->words + p->replay;
            for (int i = 0; i < k; ++i)
                staging[i] = to_file(from[i], file.swap);
            p->replay = uint16_t(p->replay + k);
        }
        file.write(staging, 4 * k);
        n -= uint32_t(k);
    }
}

// Reads one word; false when the file ended before all four bytes.
bool read_file_word(BFile& file, uint32_t& w) {
    unsigned char b[4] = {};
    int got = file.read_bytes(b, 4);
    uint32_t v;
    std::memcpy(&v, b, 4);
    w = to_file(v, file.swap);
    return got == 4;
}

} // namespace

void DrawList::write_list(DrawList* list, BFile& file, int32_t id) {
    write_word(file, startplot_head);
    write_word(file, uint32_t(id));
    if (list && list->front_head) {
        list->start_replay();
        for (;;) {
            uint32_t n;
            int op = list->next_record(n);
            if (op == DLend) break;
            if (op >= DLlast) Exec_Error("Illegal Drawlist OP");
            if (n < 65535) {
                write_word(file, uint32_t(op) + (n << 16));
            } else {
                write_word(file, uint32_t(op) | 0xFFFF0000u);
                write_word(file, n);
            }
            copy_payload(*list, file, n);
        }
    }
    write_word(file, DLend);
}

void DrawList::read_list(DrawList* list, BFile& file, int32_t id) {
    uint32_t w = 0;
    read_file_word(file, w);
    if ((w & 0xFFFF) != DLstartplot) raise_trap("Bad View Header : Op not DLstartplot");
    read_file_word(file, w);
    if (int32_t(w) != id) raise_trap("Bad View Header : u != xid");
    if (!list) raise_trap("Bad Drawlist");
    // A run that ends inside a record is refused; one that ends before a
    // record's head ends there, as if by DLend.
    auto damaged = [&] {
        list->free_chain(list->back_head);
        list->back_head = list->back_tail = list->merge_page = nullptr;
        list->back_pages = 0;
        raise_trap("Bad Drawlist");
    };
    uint32_t staging[staging_words];
    for (;;) {
        uint32_t head = 0;
        unsigned char b[4] = {};
        int got = file.read_bytes(b, 4);
        if (got != 0 && got != 4) damaged();
        std::memcpy(&head, b, 4);
        head = to_file(head, file.swap);
        const int op = int(head & 0xFFFF);
        uint32_t n = head >> 16;
        if (n == 65535 && !read_file_word(file, n)) damaged();
        list->put_head(op, n);
        while (n > 0) {
            const int k = int(std::min<uint32_t>(n, staging_words));
            if (file.read_bytes(staging, 4 * k) != 4 * k) damaged();
            if (file.swap)
                for (int i = 0; i < k; ++i)
                    staging[i] = __builtin_bswap32(staging[i]);
            list->put_words(staging, k);
            n -= uint32_t(k);
        }
        if (op == DLend) break;
    }
}

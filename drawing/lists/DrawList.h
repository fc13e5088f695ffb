// A display list: the picture of one drawing area as 32-bit records in
// double-buffered chains of pages.  Records are appended to the back chain
// while the front chain is shown, replayed, written or exported; a swap or a
// merge makes the new records visible.
//
// A record is a head word (op in bits 0-15, payload count n in bits 16-31;
// for n >= 65535 the head op + 0xFFFF0000 and a word holding n) and n payload
// words.  Coordinates are floats of the list's unit square, (0, 0) at the
// bottom left.  Reading past the end of a chain yields 0 (DLend).
#pragma once

#include <bit>
#include <cstdint>

#include "containers/BString.h"
#include "containers/LPoint3Vector.h"
#include "containers/LPointVector.h"
#include "containers/LVector.h"
#include "containers/SPointVector.h"
#include "lists/DrawOps.h"
#include "style/ZoomBox.h"

class BFile;
struct ThreadContext;

struct DrawListPage {
    static constexpr int capacity = 32768;   // words
    static constexpr int64_t bytes = 131096; // what a page counts in the byte counters

    DrawListPage* next = nullptr;
    DrawListPage* previous = nullptr;
    uint16_t count = 0;  // words in use; full at 32768
    uint16_t replay = 0; // next word of the replay reader
    uint16_t merge = 0;  // next word of the merge reader
    uint32_t words[capacity];
};

static_assert(sizeof(DrawListPage) == DrawListPage::bytes);

class DrawList {
public:
    DrawListPage* front_head = nullptr;
    // The replay reader's page; the last page of the front chain whenever no
    // replay is under way.
    DrawListPage* front_current = nullptr;
    DrawListPage* back_head = nullptr;
    DrawListPage* back_tail = nullptr;
    // Every page of the list is charged to the constructing thread's counter,
    // whichever thread allocates or frees it.
    ThreadContext* owner = nullptr;
    int16_t owner_thread = 0;
    DrawListPage* merge_page = nullptr;
    uint16_t front_pages = 0, back_pages = 0;
    // The part of the output page that the unit square fills (fractions of its
    // width and height from the bottom left).
    float region_x0 = 0, region_y0 = 0, region_x1 = 1, region_y1 = 1;
    ZoomBox zoom;
    // Set by a replay that meets DLsetplotmap; flags 0: no map.
    uint16_t map_flags = 0;
    float map_x0 = 0, map_y0 = 0, map_xspan = 0, map_yspan = 0;
    // Device mapping of the last replay (pixels).
    int32_t device_x = 0, device_y = 0, device_xscale = 0, device_yscale = 0;

    DrawList();
    ~DrawList();
    DrawList(const DrawList&) = delete;
    DrawList& operator=(const DrawList&) = delete;

    // Appending (to the back chain).
    uint32_t put_word(uint32_t w) {
        DrawListPage* t = back_tail;
        if (!t || t->count == DrawListPage::capacity) [[unlikely]]
            t = new_back_page();
        t->words[t->count++] = w;
        return w;
    }
    void put_float(float x) { put_word(std::bit_cast<uint32_t>(x)); }
    // n words at once; a record may still span two pages.
    void put_words(const uint32_t* w, int n) {
        DrawListPage* t = back_tail;
        if (t && t->count + n <= DrawListPage::capacity) [[likely]] {
            uint32_t* d = t->words + t->count;
            for (int i = 0; i < n; ++i)
                d[i] = w[i];
            t->count = uint16_t(t->count + n);
            return;
        }
        for (int i = 0; i < n; ++i)
            put_word(w[i]);
    }
    void put_head(int op, uint32_t n) {
        if (n < 65535) {
            put_word(uint32_t(op) + (n << 16));
        } else {
            put_word(uint32_t(op) | 0xFFFF0000u);
            put_word(n);
        }
    }
    void pen_width(int width) { put_one(DLpenwidthop, uint32_t(width) & 0xFFFF); }
    void pen_color(int color) { put_one(DLpencolorop, uint32_t(color) & 0xFFFF); }
    void set_colors(int pen, int fill) {
        put_one(DLcolorop, (uint32_t(pen) & 0xFFFF) << 16 | (uint32_t(fill) & 0xFFFF));
    }
    void move(float x, float y) { put_pair(DLmove, x, y); }
    void draw(float x, float y) { put_pair(DLdraw, x, y); }
    void line(float x0, float y0, float x1, float y1) { put_quad(DLline, x0, y0, x1, y1); }
    // op DLrect (outline) or DLrectfill.
    void rect(float x0, float y0, float x1, float y1, int op) { put_quad(op, x0, y0, x1, y1); }
    void clip_window(float x0, float y0, float x1, float y1) {
        put_quad(DLclipwin, x0, y0, x1, y1);
    }
    void unclip() { put_word(DLunclip); }
    // DLpoly or DLpolyfill records of at most 16383 points each; nothing for
    // an empty vector.
    void poly(const SPointVector& points, int op);
    // DLprint of the first 255 characters; nothing for a null or empty text.
    void print(const char* text);
    // DLtxfont: a size below 16 is stored in eighths; a negative angle has
    // 360 added.
    void text_font(int font, float size, int style, int angle);
    void text_center(float horizontal, float vertical) {
        put_pair(DLtxcenter, horizontal, vertical);
    }
    void text_color(int color, bool opaque) {
        put_one(DLtxcolor, (uint32_t(color) & 0xFFFF) + (opaque ? 0x10000u : 0));
    }
    // DLsetplotmap; the flags byte gets bit 3.
    void set_plot_map(int flags, float x0, float y0, float xspan, float yspan);
    void gl_begin(int mode) { put_one(DLglBegin, uint32_t(mode)); }
    void put_rgba(float r, float g, float b, float a) {
        const uint32_t w[4] = {std::bit_cast<uint32_t>(r), std::bit_cast<uint32_t>(g),
                               std::bit_cast<uint32_t>(b), std::bit_cast<uint32_t>(a)};
        put_words(w, 4);
    }
    void put_triples(const SPoint3Vector& v);
    void put_triples(const LPoint3Vector& v);
    void put_int_pairs(const LPointVector& v);
    void put_vertices(const SPoint4Vector& v);

    // Reading the front chain with the replay cursor.
    void start_replay();
    uint32_t read_word() {
        DrawListPage* p = front_current;
        if (p && p->replay < p->count) [[likely]]
            return p->words[p->replay++];
        return read_word_slow();
    }
    float read_float() { return std::bit_cast<float>(read_word()); }
    // The op of the next record and its payload count n; op 0 and n 0 at the end.
    int next_record(uint32_t& n);
    void next_four(uint32_t w[4]);
    // Skips n words of the front chain, page by page; stops at the chain's end
    // (a damaged count cannot make a reader spin through billions of 0 words).
    void skip_words(uint64_t n);
    void read_ints(LVector& v, int n);
    void read_int_pairs(LPointVector& v, int n);
    void read_index_triples(LPoint3Vector& v, int n);
    void read_float_triples(SPoint3Vector& v, int n);
    void read_vertices(SPoint4Vector& v, int n);
    // The points of a payload of n words (n / 2 points, the count taken as
    // 16 bits), into an emptied vector.
    void read_point_list(LPointVector& v, uint32_t n);
    void read_float_points(SPointVector& v, uint32_t n);
    // The text of a DLprint payload of n words (up to the first NUL of the
    // last word), at most 255 characters; the rest of the payload is skipped.
    int read_text(BString& s, uint32_t n);
    static bool is_empty(const DrawList* list) { return !list || !list->front_head; }

    // The back chain becomes the shown chain; the old front pages are freed.
    void swap();
    // The back chain's words are appended to the front chain and freed.
    void merge();
    // Frees both chains.
    void clear();

    // The serialised form: DLstartplot with the id, the front chain's records,
    // DLend.  A null or empty list writes 0x0001002A, id, 0.
    static void write_list(DrawList* list, BFile& file, int32_t id);
    // Appends one serialised list to the back chain.
    static void read_list(DrawList* list, BFile& file, int32_t id);

private:
    DrawListPage* new_back_page();
    uint32_t read_word_slow();
    void free_chain(DrawListPage* head);
    void charge(int64_t bytes);
    void put_one(int op, uint32_t w) {
        const uint32_t r[2] = {uint32_t(op) + 0x10000u, w};
        put_words(r, 2);
    }
    void put_pair(int op, float x, float y) {
        const uint32_t r[3] = {uint32_t(op) + 0x20000u, std::bit_cast<uint32_t>(x),
                               std::bit_cast<uint32_t>(y)};
        put_words(r, 3);
    }
    void put_quad(int op, float x0, float y0, float x1, float y1) {
        const uint32_t r[5] = {uint32_t(op) + 0x40000u, std::bit_cast<uint32_t>(x0),
                               std::bit_cast<uint32_t>(y0), std::bit_cast<uint32_t>(x1),
                               std::bit_cast<uint32_t>(y1)};
        put_words(r, 5);
    }
};

/*
 * Encodes drawing calls as word records on the back chain and decodes them from the front chain
 * through one replay cursor. Appended words pass through put_word or put_words, which take a fresh
 * page when the last one is full; they become readable only after swap or merge. A reader calls
 * start_replay, then next_record, and must consume exactly that record's payload, because the next
 * head is read from wherever the cursor stands. The cursor lives in the list and its pages, so two
 * replays of one list cannot overlap.
 */
#include "lists/DrawList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/ThreadContext.h"

DrawList::DrawList() {
    owner_thread = int16_t(thread_number());
    owner = thread_context(owner_thread);
}

DrawList::~DrawList() {
    clear();
}

void DrawList::charge(int64_t bytes) {
    // The constructing thread may have ended and its slot been handed on.
    ThreadContext* c = thread_table_context(owner_thread);
    // A slot that now holds another context fails the comparison, and the charge is dropped
    // instead of landing on that thread's counter.
    if (c && c == owner) c->storage_bytes += bytes;
}

DrawListPage* DrawList::new_back_page() {
    DrawListPage* p = new DrawListPage;
    charge(DrawListPage::bytes);
    if (!back_tail) {
        back_head = back_tail = p;
        back_pages = 1;
    } else {
        back_tail->next = p;
        p->previous = back_tail;
        back_tail = p;
        ++back_pages;
    }
    return p;
}

void DrawList::free_chain(DrawListPage* p) {
    while (p) {
        // The link must be read before the page is deleted. Callers reset their own pointers into
        // the chain.
        DrawListPage* next = p->next;
        delete p;
        charge(-DrawListPage::bytes);
        p = next;
    }
}

void DrawList::clear() {
    free_chain(front_head);
    free_chain(back_head);
    front_head = front_current = back_head = back_tail = merge_page = nullptr;
    front_pages = back_pages = 0;
}

void DrawList::poly(const SPointVector& points, int op) {
    const int n = points.length();
    for (int first = 1; first <= n;) {
        // 16383 points make 32766 payload words, which fit the short head and the 16-bit count of
        // read_float_points. 20000 points become records of 16383 and 3617.
        const int c = std::min(n - first + 1, 16383);
        put_head(op, uint32_t(2 * c));
        // Points are numbered from 1, so data() + 1 is the first.
        const SPoint* p = points.data() + first;
        for (int i = 0; i < c; ++i) {
            const uint32_t xy[2] = {std::bit_cast<uint32_t>(p[i].x),
                                    std::bit_cast<uint32_t>(p[i].y)};
            put_words(xy, 2);
        }
        first += c;
    }
}

void DrawList::print(const char* text) {
    if (!text || !text[0]) return;
    const int k = int(strnlen(text, 255));
    // Rounds up with room for at least one NUL, by which read_text finds the end: 3 characters
    // take 1 word, 4 take 2.
    const int n = (k + 4) / 4;
    put_head(DLprint, uint32_t(n));
    for (int w = 0; w < n; ++w) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            int i = 4 * w + b;
            // The first character goes into the low byte, matching the shifts in read_text. The
            // uint8_t cast keeps characters above 127 from sign-extending over their neighbours.
            if (i < k) word |= uint32_t(uint8_t(text[i])) << (8 * b);
        }
        put_word(word);
    }
}

void DrawList::text_font(int font, float size, int style, int angle) {
    // Sizes outside any sensible range are clamped before the conversion.
    auto whole = [](double v) {
        // Written as a negated comparison so that NaN also yields 0; converting NaN to int would
        // be undefined.
        if (!(v > -1e9)) return 0;
        return int(std::min(v, 1e9));
    };
    uint32_t stored, eighths = 0;
    if (size < 16) {
        // Bit 15 marks a size in eighths: 12.5 is stored as 100 with the bit set, while 16 is
        // stored as plain 16.
        stored = uint32_t(whole(8.0 * size));
        eighths = 0x8000;
    } else {
        stored = uint32_t(whole(size));
    }
    if (angle < 0) angle += 360;
    put_one(DLtxfont, (uint32_t(font) & 0xFF) << 24 | (stored & 0xFF) << 16 | eighths |
                          (uint32_t(style) & 7) << 12 | (uint32_t(angle) & 0xFFF));
}

void DrawList::set_plot_map(int flags, float x0, float y0, float xspan, float yspan) {
    // The head is DLsetplotmap (43, 0x2B) with a payload of 5 words, so all six words go out
    // together.
    const uint32_t r[6] = {0x0005002Bu,
                           0x00050000u + ((uint32_t(flags) | 8) & 0xFF),
                           std::bit_cast<uint32_t>(x0),
                           std::bit_cast<uint32_t>(y0),
                           std::bit_cast<uint32_t>(xspan),
                           std::bit_cast<uint32_t>(yspan)};
    put_words(r, 6);
}

// Writes payload only. The head must already be in the list with a count of three words per point,
// or a reader loses its place.
void DrawList::put_triples(const SPoint3Vector& v) {
    for (const SPoint3& p : v) {
        const uint32_t w[3] = {std::bit_cast<uint32_t>(p.x), std::bit_cast<uint32_t>(p.y),
                               std::bit_cast<uint32_t>(p.z)};
        put_words(w, 3);
    }
}

void DrawList::put_triples(const LPoint3Vector& v) {
    for (const LPoint3& p : v) {
        const uint32_t w[3] = {uint32_t(p.x), uint32_t(p.y), uint32_t(p.z)};
        put_words(w, 3);
    }
}

void DrawList::put_int_pairs(const LPointVector& v) {
    for (const LPoint& p : v) {
        const uint32_t w[2] = {uint32_t(p.x), uint32_t(p.y)};
        put_words(w, 2);
    }
}

void DrawList::put_vertices(const SPoint4Vector& v) {
    for (const SPoint4& p : v) {
        const uint32_t w[4] = {std::bit_cast<uint32_t>(p.x), std::bit_cast<uint32_t>(p.y),
                               std::bit_cast<uint32_t>(p.z), std::bit_cast<uint32_t>(p.w)};
        put_words(w, 4);
    }
}

void DrawList::start_replay() {
    front_current = front_head;
    // Only the first page is rewound here; later pages are rewound when the cursor enters them.
    if (front_current) front_current->replay = 0;
}

uint32_t DrawList::read_word_slow() {
    DrawListPage* p = front_current;
    if (!p) return 0;
    // A loop, not a single step, so that empty pages are passed over. At the end the cursor stays
    // on the last page, and the 0 returned reads as DLend.
    while (p->replay >= p->count) {
        if (!p->next) return 0;
        p = p->next;
        p->replay = 0;
        front_current = p;
    }
    return p->words[p->replay++];
}

int DrawList::next_record(uint32_t& n) {
    uint32_t head = read_word();
    n = head >> 16;
    // 65535 is the escape for a long count, held in the next word. A short head such as 0x00020009
    // gives op 9 (DLmove) and n 2.
    if (n == 65535) n = read_word();
    return int(head & 0xFFFF);
}

void DrawList::next_four(uint32_t w[4]) {
    for (int i = 0; i < 4; ++i)
        w[i] = read_word();
}

void DrawList::skip_words(uint64_t n) {
    DrawListPage* p = front_current;
    while (p && n > 0) {
        const uint64_t left = p->count - p->replay;
        // A skip may end exactly at the page's end; the next read then moves on. With 100 words
        // left, skipping 150 uses those 100 and sets the next page's cursor to 50.
        if (n <= left) {
            p->replay = uint16_t(p->replay + n);
            return;
        }
        n -= left;
        p->replay = p->count;
        if (!p->next) return;
        p = p->next;
        p->replay = 0;
        front_current = p;
    }
}

void DrawList::read_ints(LVector& v, int n) {
    // Elements are filled from 1 to n; if the chain ends early, the remaining ones become 0.
    v.resize(n, n);
    for (int i = 1; i <= n; ++i)
        v[i] = int32_t(read_word());
}

void DrawList::read_int_pairs(LPointVector& v, int n) {
    v.resize(n, n);
    for (int i = 1; i <= n; ++i) {
        v[i].x = int32_t(read_word());
        v[i].y = int32_t(read_word());
    }
}

void DrawList::read_index_triples(LPoint3Vector& v, int n) {
    v.resize(n, n);
    for (int i = 1; i <= n; ++i) {
        v[i].x = int32_t(read_word());
        v[i].y = int32_t(read_word());
        v[i].z = int32_t(read_word());
    }
}

void DrawList::read_float_triples(SPoint3Vector& v, int n) {
    v.resize(n, n);
    for (int i = 1; i <= n; ++i) {
        v[i].x = read_float();
        v[i].y = read_float();
        v[i].z = read_float();
    }
}

void DrawList::read_vertices(SPoint4Vector& v, int n) {
    v.resize(n, n);
    for (int i = 1; i <= n; ++i) {
        v[i].x = read_float();
        v[i].y = read_float();
        v[i].z = read_float();
        v[i].w = read_float();
    }
}

void DrawList::read_point_list(LPointVector& v, uint32_t n) {
    // An odd last word is left unread: n 9 gives 4 points and consumes 8 words.
    read_int_pairs(v, uint16_t(n) / 2);
}

void DrawList::read_float_points(SPointVector& v, uint32_t n) {
    const int c = uint16_t(n) / 2;
    v.resize(c, c);
    for (int i = 1; i <= c; ++i) {
        v[i].x = read_float();
        v[i].y = read_float();
    }
}

int DrawList::read_text(BString& s, uint32_t n) {
    n = uint16_t(n);
    char keep[256];
    int length = 0;
    for (uint32_t w = 0; w < n; ++w) {
        const uint32_t word = read_word();
        for (int b = 0; b < 4; ++b) {
            const char c = char(word >> (8 * b) & 0xFF);
            // In the last word the text ends at its first NUL.
            if (w + 1 == n && c == 0) {
                // Ends the outer loop as well as this one. A NUL in an earlier word is kept as a
                // character.
                w = n;
                break;
            }
            // Characters past 255 are counted but not stored, so the loop still reads the whole
            // payload and the cursor ends at the next record.
            if (length < 255) keep[length] = c;
            ++length;
        }
    }
    length = std::min(length, 255);
    s.resize(length, std::max(length, 1));
    std::memcpy(s.text, keep, size_t(length));
    s.text[length] = 0;
    return length;
}

void DrawList::swap() {
    DrawListPage* old_front = front_head;
    front_head = back_head;
    // The cursor is parked on the last page, where merge appends, so a reader must call
    // start_replay first. An empty back chain leaves the front empty too.
    front_current = back_tail;
    front_pages = back_pages;
    free_chain(old_front);
    back_head = back_tail = merge_page = nullptr;
    back_pages = 0;
}

void DrawList::merge() {
    // Unlike swap, an empty back chain leaves the front chain as it is.
    if (!back_head) return;
    // Appends go to the front chain's last page, also when a replay that did
    // not read to the end left the reader on an earlier page.
    while (front_current && front_current->next)
        front_current = front_current->next;
    if (!front_current && front_head) {
        front_current = front_head;
        while (front_current->next)
            front_current = front_current->next;
    }
    merge_page = back_head;
    merge_page->merge = 0;
    for (DrawListPage* from = back_head; from; from = from->next) {
        int done = 0;
        while (done < from->count) {
            DrawListPage* to = front_current;
            if (!to || to->count == DrawListPage::capacity) {
                DrawListPage* p = new DrawListPage;
                charge(DrawListPage::bytes);
                if (to) {
                    to->next = p;
                    p->previous = to;
                } else {
                    front_head = p;
                }
                front_current = to = p;
                ++front_pages;
            }
            // Copies what both pages allow, splitting records where needed: with 32000 words in
            // the target and 1000 to copy, 768 fill the page and 232 go to a new one.
            const int k = std::min(from->count - done, DrawListPage::capacity - to->count);
            std::memcpy(to->words + to->count, from->words + done, sizeof(uint32_t) * size_t(k));
            to->count = uint16_t(to->count + k);
            done += k;
        }
        from->merge = from->count;
        merge_page = from;
    }
    free_chain(back_head);
    back_head = back_tail = merge_page = nullptr;
    back_pages = 0;
}

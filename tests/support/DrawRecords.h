// Test helper: the records of a display list's shown chain, decoded.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "lists/DrawList.h"
#include "lists/PageList.h"

struct DrawRecord {
    int op = 0;
    std::vector<uint32_t> words; // the payload

    float f(int i) const { return std::bit_cast<float>(words.at(i)); }
    // The text of a DLprint record.
    std::string text() const {
        std::string s;
        for (uint32_t w : words)
            for (int b = 0; b < 4; ++b)
                s += char(w >> (8 * b) & 0xFF);
        return s.substr(0, s.find('\0'));
    }
};

// Every record of the front chain up to DLend.
inline std::vector<DrawRecord> shown_records(DrawList& list) {
    std::vector<DrawRecord> r;
    list.start_replay();
    for (;;) {
        uint32_t n;
        int op = list.next_record(n);
        if (op == DLend) break;
        DrawRecord rec{op, {}};
        for (uint32_t i = 0; i < n; ++i)
            rec.words.push_back(list.read_word());
        r.push_back(rec);
    }
    return r;
}

// Swaps the built records to the front and decodes them.
inline std::vector<DrawRecord> built_records(DrawList& list) {
    list.swap();
    return shown_records(list);
}

inline std::vector<DrawRecord> of_op(const std::vector<DrawRecord>& records, int op) {
    std::vector<DrawRecord> r;
    for (const DrawRecord& d : records)
        if (d.op == op) r.push_back(d);
    return r;
}

// The texts printed in a list, in order.
inline std::vector<std::string> printed(const std::vector<DrawRecord>& records) {
    std::vector<std::string> r;
    for (const DrawRecord& d : records)
        if (d.op == DLprint) r.push_back(d.text());
    return r;
}

// All words of the back chain, in order, without decoding.
inline std::vector<uint32_t> back_words(const DrawList& list) {
    std::vector<uint32_t> r;
    for (const DrawListPage* p = list.back_head; p; p = p->next)
        r.insert(r.end(), p->words, p->words + p->count);
    return r;
}

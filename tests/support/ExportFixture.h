// Test helper: a plot page in the export layout whose lists the test fills
// record by record, exported into a fresh folder; the files' text, and the
// records of a metafile decoded into lines of text.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "export/ExportDevice.h"
#include "lists/PageList.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "support/TempDirTest.h"

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The text between the first occurrence of from and the next occurrence of to
// after it (both excluded); empty when either is missing.
inline std::string between(const std::string& s, const std::string& from, const std::string& to) {
    size_t a = s.find(from);
    if (a == std::string::npos) return "";
    a += from.size();
    size_t b = s.find(to, a);
    return b == std::string::npos ? "" : s.substr(a, b - a);
}

// The records of a metafile, one line each: the record's name and its fields
// as the metafile format defines them (colours as RRGGBB, stock objects as
// "stock" and their number).  The header and the end record are left out.
inline std::vector<std::string> emf_records(const std::string& b) {
    std::vector<std::string> r;
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    auto i32 = [&](size_t at) { return int32_t(u32(at)); };
    auto rgb = [&](uint32_t c) {
        char t[8];
        std::snprintf(t, sizeof t, "%06x", (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
        return std::string(t);
    };
    auto handle = [&](uint32_t h) {
        return h & 0x80000000u ? "stock" + std::to_string(h & 0xFF) : std::to_string(h);
    };
    auto ints = [&](size_t at, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            s += ' ';
            s += std::to_string(i32(at + 4 * size_t(i)));
        }
        return s;
    };
    for (size_t at = 0; at + 8 <= b.size();) {
        const uint32_t type = u32(at), size = u32(at + 4);
        if (size < 8 || at + size > b.size()) {
            r.push_back("BAD SIZE");
            break;
        }
        const size_t p = at + 8;
        switch (type) {
        case 3:
        case 4: {
            std::string s = type == 3 ? "POLYGON" : "POLYLINE";
            const uint32_t n = u32(p + 16);
            for (uint32_t i = 0; i < n; ++i) {
                s += ' ';
                s += std::to_string(i32(p + 20 + 8 * i));
                s += ',';
                s += std::to_string(i32(p + 24 + 8 * i));
            }
            r.push_back(s);
            break;
        }
        case 18:
            r.push_back("SETBKMODE" + ints(p, 1));
            break;
        case 22:
            r.push_back("SETTEXTALIGN" + ints(p, 1));
            break;
        case 24:
            r.push_back("SETTEXTCOLOR " + rgb(u32(p)));
            break;
        case 27:
            r.push_back("MOVETO" + ints(p, 2));
            break;
        case 37:
            r.push_back("SELECT " + handle(u32(p)));
            break;
        case 38:
            r.push_back("CREATEPEN " + handle(u32(p)) + ints(p + 8, 1) + " " + rgb(u32(p + 16)));
            break;
        case 39:
            r.push_back("CREATEBRUSH " + handle(u32(p)) + " " + rgb(u32(p + 8)));
            break;
        case 40:
            r.push_back("DELETE " + handle(u32(p)));
            break;
        case 43:
            r.push_back("RECTANGLE" + ints(p, 4));
            break;
        case 54:
            r.push_back("LINETO" + ints(p, 2));
            break;
        case 75:
            r.push_back("CLIP" + ints(p + 40, 4));
            break;
        case 82: {
            std::string face;
            for (size_t i = p + 4 + 28; i < p + 4 + 92 && b[i]; i += 2)
                face += b[i];
            r.push_back("FONT " + handle(u32(p)) + ints(p + 4, 1) + ints(p + 12, 1) +
                        ints(p + 20, 1) + " " + std::to_string(uint8_t(b[p + 24])) + " " + face +
                        " " + std::to_string(size - 12));
            break;
        }
        case 84: {
            std::string s = "TEXT" + ints(at + 36, 2) + " \"";
            const uint32_t n = u32(at + 44), off = u32(at + 48);
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t c = uint8_t(b[at + off + 2 * i]) | uint8_t(b[at + off + 2 * i + 1])
                                                                      << 8;
                if (c < 0x80) {
                    s += char(c);
                } else {
                    char t[12];
                    std::snprintf(t, sizeof t, "\\u%04x", c);
                    s += t;
                }
            }
            r.push_back(s + "\"");
            break;
        }
        case 1:
        case 14:
            break;
        default:
            r.push_back("RECORD " + std::to_string(type));
            break;
        }
        at += size;
    }
    return r;
}

// A page in the export layout, 800 x 600 by default; list n's records are
// appended with list(n) and shown with show().
struct ExportTest : TempDirTest {
    PageList pages;
    int width = 800, height = 600, base_width = 1;

    void SetUp() override {
        TempDirTest::SetUp();
        ColorNameTable::build_palette(palette, 7);
        pages.set_export_layout();
    }
    DrawList& list(int n = 1) { return *pages.list(n); }
    // Empty lists in the export layout.
    void fresh_page() {
        pages.erase_lists();
        for (DrawList*& l : pages.lists)
            l = new DrawList();
        pages.set_export_layout();
    }
    void show() { pages.swap_lists(); }
    std::string base() const { return (dir / "page").string(); }
    // Exports the page; the file's bytes ("" when none was written).
    std::string export_page(const char* format) {
        ExportDevice d(width, height, base_width);
        const std::string f = format;
        if (f == "eps") d.export_eps(base().c_str(), &pages);
        if (f == "svg") d.export_svg(base().c_str(), &pages);
        if (f == "emf") d.export_emf(base().c_str(), &pages);
        return file_bytes(base() + "." + f);
    }
    // A record with a payload of raw words.
    void record(int op, std::vector<uint32_t> words, int n = 1) {
        list(n).put_head(op, uint32_t(words.size()));
        for (uint32_t w : words)
            list(n).put_word(w);
    }
    static uint32_t f(float x) { return std::bit_cast<uint32_t>(x); }
};

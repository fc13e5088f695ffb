// The 8-bit texts of display lists as characters of the export formats: a
// valid UTF-8 sequence is one character; any other byte above 0x7F stands for
// its Latin-1 character; control characters (C0, DEL, C1) and the non-characters
// U+FFFE and U+FFFF are dropped, since XML and the metafile text records have no
// place for them.
#pragma once

#include <cstdint>

struct TextChar {
    uint32_t code;  // the Unicode code point
    uint8_t utf8;   // 1: read from a valid UTF-8 sequence (or plain ASCII)
    const char* at; // its bytes in the text
    int length;     // their number
};

// Calls visit(const TextChar&) for each character kept, in order.
template <class Visit> void for_each_text_char(const char* text, int length, Visit visit);

namespace export_text {

// The length of the valid UTF-8 sequence at s (at most n bytes) and its code
// point; 0 when s does not start one (overlong forms, surrogates and code
// points above U+10FFFF are not valid).
int utf8_sequence(const unsigned char* s, int n, uint32_t& code);

inline bool dropped(uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF;
}

} // namespace export_text

template <class Visit> void for_each_text_char(const char* text, int length, Visit visit) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < length;) {
        uint32_t code = s[i];
        int k = 1;
        uint8_t utf8 = 1;
        if (code >= 0x80) {
            k = export_text::utf8_sequence(s + i, length - i, code);
            if (k == 0) {
                k = 1;
                code = s[i];
                utf8 = 0;
            }
        }
        if (!export_text::dropped(code)) visit(TextChar{code, utf8, text + i, k});
        i += k;
    }
}

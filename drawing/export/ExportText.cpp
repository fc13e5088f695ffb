/*
 * Decodes a single UTF-8 sequence: the lead byte fixes the length and the smallest code point
 * allowed, and code is written only on success.
 */
#include "export/ExportText.h"

int export_text::utf8_sequence(const unsigned char* s, int n, uint32_t& code) {
    const unsigned char b = s[0];
    int k;
    uint32_t c, least;
    if (b >= 0xC2 && b <= 0xDF) {
        k = 2, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        k = 3, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        k = 4, c = b & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (n < k) return 0;
    for (int i = 1; i < k; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        c = c << 6 | (s[i] & 0x3F);
    }
    // Bytes E0 80 80 are well formed but give 0, below 0x800, and are refused.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    code = c;
    return k;
}

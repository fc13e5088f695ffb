/*
 * Stores text behind a 16-bit length and limit, where a nonzero limit means the buffer is owned
 * and a zero limit means the text is borrowed or absent. Storing a text runs through assign and
 * growing one through resize; when the limit is zero, both allocate and so turn a borrowed text
 * into an owned copy. Text beyond max_chars is cut rather than refused, and a zero is kept after
 * the last character for C functions. Doubles are formatted in a plain buffer first and then
 * stored like any other text.
 */
#include "containers/BString.h"

#include "runtime/Constants.h"
#include "runtime/Log.h"
#include "runtime/TraceStack.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

std::atomic<int> g_default_digits{8};

inline int clamp_chars(int n) {
    return n < 0 ? 0 : (n > BString::max_chars ? BString::max_chars : n);
}

// Buffer bytes for a capacity of n characters: a multiple of 16, at least n + 1.
inline int buffer_bytes(int n) {
    // Up to 15 characters take 16 bytes, and 16 take 32. The clamp makes 65,519 characters and
    // 65,520 bytes the top case, so bytes - 1 still fits the 16-bit limit.
    return (clamp_chars(n) + 16) & ~15;
}

inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
inline char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

inline int sign_of(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

BString::BString(const char* s) {
    if (!s) return;
    int n = int(strnlen(s, max_chars));
    assign(s, n);
}

BString::BString(int n, int capacity) {
    n = clamp_chars(n);
    int bytes = buffer_bytes(std::max(n, capacity));
    text = new char[bytes]();
    limit = uint16_t(bytes - 1);
    length = uint16_t(n);
}

BString::BString(const BString& other) {
    // A borrowed source has limit 0, so its length decides the size; an owned one passes on its
    // spare room as well.
    int bytes = buffer_bytes(std::max<int>(other.length, other.limit));
    text = new char[bytes]();
    limit = uint16_t(bytes - 1);
    copy(other);
}

BString::BString(BString&& other) noexcept
    : length(other.length), limit(other.limit), text(other.text) {
    other.detach();
}

void BString::release() noexcept {
    if (limit != 0) {
        if (text)
            delete[] text;
        else
            log_printf("BAD RELEASE BString(%p) LIMIT=%d ACCESS=%p\n", (void*)this, int(limit),
                       (void*)nullptr);
    }
    detach();
}

// Makes the length n, with room for the larger of n and capacity, and never shrinks the buffer.
// Old characters survive as far as n reaches. Afterwards the text is owned, even when n is 0.
void BString::resize(int n, int capacity) {
    TRACE_FN("BString::resize");
    n = clamp_chars(n);
    int m = std::max(n, clamp_chars(capacity));
    if (limit == 0 || m > limit) {
        int bytes = buffer_bytes(m);
        char* p = new char[bytes]();
        // A borrowed text is carried over as well, so the string keeps its contents.
        if (text) memcpy(p, text, std::min<int>(length, m));
        // release frees the old text and zeroes the length, so the copy above has to come first.
        release();
        text = p;
        limit = uint16_t(bytes - 1);
    }
    length = uint16_t(n);
    text[n] = 0;
}

// Needs a non-null s and n from 0 to max_chars, as the callers ensure: buffer_bytes clamps its
// argument, but the copy does not.
void BString::assign(const char* s, int n) {
    if (limit == 0 || n > limit) {
        int bytes = buffer_bytes(n);
        char* p = new char[bytes]();
        // s may point into the current text, so it is copied before release frees that. The
        // memmove below covers the same overlap in a kept buffer.
        memcpy(p, s, n);
        release();
        text = p;
        limit = uint16_t(bytes - 1);
    } else {
        memmove(text, s, n);
    }
    length = uint16_t(n);
    text[n] = 0;
}

void BString::set(const char* s) {
    if (!s) {
        // An owned buffer is emptied but kept for reuse. A borrowed text is only forgotten, since
        // writing a zero would change memory owned elsewhere.
        if (limit != 0 && text)
            text[0] = 0;
        else if (limit == 0)
            text = nullptr;
        length = 0;
        return;
    }
    assign(s, int(strnlen(s, max_chars)));
}

void BString::copy(const BString& other) {
    if (&other == this) return;
    if (other.length == 0 || !other.text) {
        set(nullptr);
        return;
    }
    assign(other.text, other.length);
}

void BString::move(BString& other) noexcept {
    if (&other == this) return;
    release();
    length = other.length;
    limit = other.limit;
    text = other.text;
    other.detach();
}

void BString::append(const BString& other) {
    if (other.length == 0 || !other.text) return;
    if (&other == this) {
        BString tmp(other);
        append(tmp);
        return;
    }
    int n = std::min<int>(other.length, max_chars - length);
    if (n <= 0) return;
    int total = length + n;
    // A zero limit forces the resize even for a short addition, so a borrowed text is copied
    // before anything is written.
    if (limit == 0 || total > limit) resize(length, total + 1);
    memcpy(text + length, other.text, n);
    length = uint16_t(total);
    text[total] = 0;
}

void BString::append(const char* s, int n) {
    if (!s || n < 0) return;
    // An n of 0 means all of s up to its zero, while a negative n adds nothing. A caller with a
    // possibly empty piece must pass -1 for it, as split_path does.
    n = int(strnlen(s, n == 0 ? size_t(max_chars) : size_t(n)));
    n = std::min(n, max_chars - int(length));
    if (n <= 0) return;
    // The source may lie inside this string's own buffer, which a growth replaces.
    long offset = -1;
    if (limit != 0 && text && s >= text && s <= text + limit) offset = s - text;
    int total = length + n;
    if (limit == 0 || total > limit) resize(length, total + 1);
    if (offset >= 0) s = text + offset;
    memmove(text + length, s, n);
    length = uint16_t(total);
    text[total] = 0;
}

void BString::append_char(char c) {
    if (length >= max_chars) return;
    // Asking for 16 more spares single-character appends a reallocation each time: limit 15
    // becomes 31, then 47.
    if (limit == 0 || length + 1 > limit) resize(length, std::max(length + 1, limit + 16));
    text[length++] = c;
    text[length] = 0;
}

void BString::join(const char* a, const char* b, const char* c, const char* d, const char* e,
                   const char* f) {
    TRACE_FN("BString::join");
    const char* parts[6] = {a, b, c, d, e, f};
    size_t total = 0;
    for (const char* p : parts)
        if (p) total += strnlen(p, max_chars);
    // Built in a separate string, since a part may point into this string's own text, which must
    // live until the last append.
    BString r;
    r.resize(0, int(std::min<size_t>(total, max_chars)));
    for (const char* p : parts)
        if (p) r.append(p);
    move(r);
}

void BString::insert(const BString& other, int p) {
    TRACE_FN("BString::insert");
    if (other.length == 0 || !other.text) return;
    if (&other == this) {
        BString tmp(other);
        insert(tmp, p);
        return;
    }
    p = std::clamp(p, 1, int(length) + 1);
    int n = std::min<int>(other.length, max_chars - length);
    if (n <= 0) return;
    int total = length + n;
    if (limit == 0 || total > limit) resize(length, total + 1);
    char* at = text + (p - 1);
    // The tail moves first, or the copy would overwrite it: XY inserted at 3 in abcd gives abXYcd.
    memmove(at + n, at, length - (p - 1));
    memcpy(at, other.text, n);
    length = uint16_t(total);
    text[total] = 0;
}

void BString::remove(int p, int n) {
    if (p < 1 || p > length || n <= 0) return;
    n = std::min(n, length - p + 1);
    char* at = text + (p - 1);
    memmove(at, at + n, length - (p - 1) - n);
    length = uint16_t(length - n);
    text[length] = 0;
}

char BString::pop_char() {
    if (length == 0 || !text) return 0;
    char c = text[--length];
    text[length] = 0;
    return c;
}

// Strips blanks at both ends but leaves at least one character, so a text of blanks alone becomes
// a single blank.
void BString::trim() {
    if (length < 2 || !text) return;
    int n = length;
    while (n > 1 && text[n - 1] == ' ')
        --n;
    int lead = 0;
    while (n - lead >= 2 && text[lead] == ' ')
        ++lead;
    if (lead) memmove(text, text + lead, n - lead);
    length = uint16_t(n - lead);
    text[length] = 0;
}

void BString::upper() {
    for (int i = 0; i < length; ++i)
        text[i] = ascii_upper(text[i]);
}

void BString::lower() {
    for (int i = 0; i < length; ++i)
        text[i] = ascii_lower(text[i]);
}

void BString::replace_char(char a, char b) {
    for (int i = 0; i < length; ++i)
        if (text[i] == a) text[i] = b;
}

void BString::split_path(BString& folder, BString& name, BString& extension, char separator) const {
    TRACE_FN("BString::split_path");
    BString path(*this);
    int n = path.length;
    while (n > 0 && path.text[n - 1] == ' ')
        --n;
    const char* s = path.c_str();
    int cut = -1; // last separator or colon
    for (int i = 0; i < n; ++i)
        if (s[i] == separator || s[i] == ':') cut = i;
    int dot = n; // extension start; n when there is none
    // Stopping above cut keeps a dot in a folder name from counting. With / as separator,
    // /a/b.tar.gz has cut 2 and dot 8 and splits into /a/, b.tar and .gz.
    for (int i = n - 1; i > cut; --i)
        if (s[i] == '.') {
            dot = i;
            break;
        }
    folder.set(nullptr);
    folder.append(s, cut + 1 > 0 ? cut + 1 : -1);
    name.set(nullptr);
    name.append(s + cut + 1, dot - cut - 1 > 0 ? dot - cut - 1 : -1);
    extension.set(nullptr);
    extension.append(s + dot, n - dot > 0 ? n - dot : -1);
}

// Orders by length before content, so b comes before aa. The overload for C strings uses strcmp
// and puts aa first, so the two orders must not be mixed in one sorted list.
int BString::compare(const BString& other) const {
    if (length != other.length) return length < other.length ? -1 : 1;
    if (length == 0) return 0;
    return sign_of(memcmp(text, other.text, length));
}

int BString::icompare(const BString& other) const {
    if (length != other.length) return length < other.length ? -1 : 1;
    for (int i = 0; i < length; ++i) {
        unsigned char a = ascii_lower(text[i]), b = ascii_lower(other.text[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

int BString::compare(const char* s) const {
    return sign_of(strcmp(c_str(), s ? s : ""));
}

int BString::icompare(const char* s) const {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(c_str());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s ? s : "");
    for (;; ++a, ++b) {
        unsigned char x = ascii_lower(char(*a)), y = ascii_lower(char(*b));
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

int BString::find(const char* s) const {
    if (!s) return 0;
    const char* t = c_str();
    const char* p = strstr(t, s);
    return p ? int(p - t) + 1 : 0;
}

int BString::ifind(const char* a, const char* b) {
    if (!b || !*b) return 1;
    if (!a) return 0;
    size_t nb = strlen(b);
    char first = ascii_lower(b[0]);
    for (const char* p = a; *p; ++p) {
        if (ascii_lower(*p) != first) continue;
        size_t i = 1;
        while (i < nb && p[i] && ascii_lower(p[i]) == ascii_lower(b[i]))
            ++i;
        if (i == nb) return int(p - a) + 1;
        if (!p[i]) break; // a ended: no later match fits either
    }
    return 0;
}

// Rotates left by one bit, then mixes in the next byte: ab gives 0x61, then 0xC2 ^ 0x62 = 0xA0.
uint32_t BString::hash(const char* s) {
    uint32_t h = 0;
    if (s)
        for (; *s; ++s)
            h = ((h << 1) | (h >> 31)) ^ uint32_t(static_cast<unsigned char>(*s));
    return h;
}

uint32_t BString::hash() const {
    uint32_t h = 0;
    for (int i = 0; i < length; ++i)
        h = ((h << 1) | (h >> 31)) ^ uint32_t(static_cast<unsigned char>(text[i]));
    return h;
}

const char* BString::format_int(int n) {
    char buf[16];
    snprintf(buf, sizeof buf, "%d", n);
    set(buf);
    return c_str();
}

const char* BString::format_int(int n, int width) {
    width = std::clamp(width, 0, max_chars);
    int need = snprintf(nullptr, 0, "%*d", width, n);
    need = clamp_chars(need);
    resize(need, need);
    snprintf(text, size_t(need) + 1, "%*d", width, n);
    return c_str();
}

int BString::default_digits() {
    return g_default_digits.load(std::memory_order_relaxed);
}

void BString::set_default_digits(int digits) {
    g_default_digits.store(digits, std::memory_order_relaxed);
}

// Scales x to a mantissa and exponent e, rounds by adding half of the last shown place, then peels
// off digits one by one. D counts characters, the point included but not the leading sign column.
// The exponent is fitted into D, or added on top when wide is set.
int BString::format_double_text(char* buf, double x, int digits, bool strip, bool wide) {
    const int D = (digits < 1 || digits > 18) ? 18 : digits;
    int pos = 0;
    // Checked before any comparison: a NaN must not reach an ordered compare under FP traps.
    if (std::isnan(x)) {
        memcpy(buf, " NaN", 5);
        return 4;
    }
    buf[pos++] = x < 0 ? '-' : ' ';
    if (x < 0) x = -x;
    if (std::isinf(x)) {
        memcpy(buf + pos, "Inf", 4);
        return pos + 3;
    }

    int e = 0;
    if (x >= 1) {
        while (x >= 10 && e < 308) {
            x /= 10;
            ++e;
        }
    } else if (x > 0) {
        // The bound ends the loop for the tiniest numbers, whose mantissa may then stay below 1.
        // Zero never gets here and keeps e at 0.
        while (x < 1 && -e < 308) {
            x *= 10;
            --e;
        }
    }
    const int ae = e < 0 ? -e : e;
    const int w = ae <= 9 ? 3 : (ae <= 99 ? 4 : (ae <= 999 ? 5 : 6));
    // With D = 8 and wide off, plain notation covers e from -3 to 6. At 7, eight digits and a
    // point would need 9 characters.
    const bool expo = e + 2 > D || e + (wide ? 2 : w) < 0 || e >= 9;

    if (!expo) {
        // A precision finer than the point cannot be shown: round to the integer.
        int k = std::max(e >= 0 ? D - 1 : D + e - 1, 0);
        // D = 8 shows 7 digits beside the point, so half a place is 5 / 10^7 for e >= 0. Below 1
        // the leading zeros use up places: e = -2 gives k = 5.
        x += 5.0 / pow10(short(k));
        if (x >= 10) {
            x /= 10;
            ++e;
        }
        // Numbers below 1 return to their real size, so the loop prints their leading zeros.
        // Otherwise the mantissa stays and the point follows e + 1 digits: 123.456 at D = 8
        // becomes 123.4560.
        if (e < 0) x /= pow10(short(-e));
        const int point_after = std::max(e, 0) + 1;
        int ndig = 0;
        bool point = false;
        for (int n = 0; n < D; ++n) {
            if (!point && ndig == point_after) {
                buf[pos++] = '.';
                point = true;
                continue;
            }
            int d = std::clamp(int(x), 0, 9);
            buf[pos++] = char('0' + d);
            x = (x - d) * 10;
            ++ndig;
        }
        // Without a point the zeros belong to the integer, and stripping them would turn 100 into
        // 1.
        if (strip && point)
            while (buf[pos - 1] == '0')
                --pos;
        if (buf[pos - 1] == '.') --pos;
        buf[pos] = 0;
        return pos;
    }

    // Exponent form: the mantissa keeps at least one digit when the width leaves it no room.
    const int reserved = D - (wide ? 0 : w);
    const int k = std::max(reserved - 1, 1);
    x += 5.0 / pow10(short(k));
    if (x >= 10) {
        x /= 10;
        ++e;
    }
    // "e%c%d": the exponent's sign and digits.
    char etext[8];
    int elen = 0;
    etext[elen++] = 'e';
    etext[elen++] = e < 0 ? '-' : '+';
    {
        const int a = e < 0 ? -e : e;
        if (a >= 100) etext[elen++] = char('0' + a / 100);
        if (a >= 10) etext[elen++] = char('0' + a / 10 % 10);
        etext[elen++] = char('0' + a % 10);
        etext[elen] = 0;
    }
    const int total = D + (wide ? w : 0);
    // Measured on the finished exponent text, because rounding can lengthen it from e+9 to e+10
    // and the mantissa must then give up a character. For 1.5e10 at D = 8, not wide, 4 characters
    // remain, giving 1.50e+10.
    const int mchars = std::max(total - elen, 1);
    for (int n = 0; n < mchars; ++n) {
        if (n == 1) {
            buf[pos++] = '.';
            continue;
        }
        int d = std::clamp(int(x), 0, 9);
        buf[pos++] = char('0' + d);
        x = (x - d) * 10;
    }
    if (strip && mchars > 1)
        while (buf[pos - 1] == '0')
            --pos;
    memcpy(buf + pos, etext, size_t(elen) + 1);
    return pos + elen;
}

const char* BString::format_double(double x, int digits, bool strip, bool wide) {
    TRACE_FN("BString::format_double");
    char buf[format_chars];
    format_double_text(buf, x, digits, strip, wide);
    set(buf);
    return c_str();
}

void BString::print(FILE* f, const char* prefix, const char* suffix) const {
    if (prefix) fprintf(f, "%s", prefix);
    if (length) fputs(c_str(), f);
    if (suffix) fprintf(f, "%s", suffix);
}

void BString::println(FILE* f) const {
    if (length)
        fprintf(f, "%s\n", c_str());
    else
        fputs("\n", f);
}

// The width is a minimum: a longer text is written whole, without blanks.
void BString::print_padded(FILE* f, int width, const char* suffix) const {
    if (length) fputs(c_str(), f);
    for (int i = length; i < width; ++i)
        fputc(' ', f);
    if (suffix) fprintf(f, "%s", suffix);
}

void print_number(FILE* f, double x, int digits, int width) {
    TRACE_FN("print_number");
    BString s;
    s.format_double(x, digits, false, false);
    fprintf(f, "%*s", width, s.c_str());
}

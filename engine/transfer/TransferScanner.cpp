/*
 * Cuts a text held in memory into tokens, one per call of next(). A call goes through scan(),
 * which passes blanks and brace comments, then tries a number, a name, a quoted text and at last a
 * single character. The result stays in the members until the next scan, so put_back() needs just
 * a flag and holds one token. text_ is a view into the caller's text, not a copy.
 */
#include "transfer/TransferScanner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_name_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
inline bool is_name_char(char c) {
    return is_name_start(c) || is_digit(c);
}
} // namespace

void TransferScanner::reset(std::string_view text) {
    begin_ = at_ = text.data();
    end_ = begin_ + text.size();
    line_ = token_line_ = 1;
    // A text without a newline counts as one line, so lines_left() starts at 1 even when the text
    // is empty.
    total_lines_ = std::count(begin_, end_, '\n') + 1;
    kind_ = XToken::end;
    held_ = false;
}

XToken TransferScanner::next() {
    if (held_) {
        held_ = false;
        return kind_;
    }
    scan();
    return kind_;
}

void TransferScanner::skip_line() {
    held_ = false;
    const void* nl = std::memchr(at_, '\n', size_t(end_ - at_));
    if (!nl) {
        at_ = end_;
        return;
    }
    at_ = static_cast<const char*>(nl) + 1;
    ++line_;
}

bool TransferScanner::scan_number() {
    const char* p = at_;
    const bool negative = *p == '-' || *p == '+';
    if (negative) ++p;
    const char* digits = p;
    uint64_t v = 0;
    bool overflow = false;
    while (p < end_ && is_digit(*p)) {
        if (v > (uint64_t(1) << 62)) overflow = true;
        v = v * 10 + uint64_t(*p - '0');
        ++p;
    }
    bool real = false;
    if (p < end_ && *p == '.') {
        real = true;
        ++p;
        while (p < end_ && is_digit(*p))
            ++p;
    }
    // A sign or point without a digit is no number. at_ has not moved, so scan() returns the
    // character alone: ..5 gives a point, then the real .5.
    if (p == digits || (p == digits + 1 && *digits == '.')) return false;
    if (p < end_ && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end_ && (*q == '+' || *q == '-')) ++q;
        // An exponent counts only with a digit after it: 2e5 is one real, while 2em is the integer
        // 2 and the name em.
        if (q < end_ && is_digit(*q)) {
            real = true;
            p = q;
            while (p < end_ && is_digit(*p))
                ++p;
        }
    }
    if (!real && !overflow) {
        kind_ = XToken::integer;
        integer_ = *at_ == '-' ? -int64_t(v) : int64_t(v);
        real_ = double(integer_);
    } else {
        // from_chars takes no plus sign.
        const char* from = *at_ == '+' ? at_ + 1 : at_;
        double x = 0;
        const auto r = std::from_chars(from, p, x);
        if (r.ec == std::errc::result_out_of_range) {
            // Below the smallest denormal: zero; beyond the largest double: infinity.
            bool tiny = false;
            // from_chars leaves x alone when out of range, so the exponent's sign picks the limit:
            // 1e-400 becomes 0, -1e400 minus infinity.
            for (const char* e = from; e < p; ++e)
                if (*e == 'e' || *e == 'E') tiny = e[1] == '-';
            x = tiny ? 0.0 : (*from == '-' ? -HUGE_VAL : HUGE_VAL);
        }
        kind_ = XToken::real;
        real_ = x;
        integer_ = 0;
    }
    text_ = std::string_view(at_, size_t(p - at_));
    at_ = p;
    return true;
}

void TransferScanner::scan() {
    for (;;) {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\r' || *at_ == '\n' ||
                              *at_ == '\f' || *at_ == '\v')) {
            if (*at_ == '\n') ++line_;
            ++at_;
        }
        if (at_ < end_ && *at_ == '{') {
            // A brace comment, over as many lines as it takes.
            while (at_ < end_ && *at_ != '}') {
                if (*at_ == '\n') ++line_;
                ++at_;
            }
            // An unclosed comment runs to the end of the text, and the end token follows.
            if (at_ < end_) ++at_;
            continue;
        }
        break;
    }
    // Taken after blanks and comments, so a token reports the line it starts on.
    token_line_ = line_;
    if (at_ >= end_) {
        kind_ = XToken::end;
        text_ = {};
        return;
    }
    const char c = *at_;
    if (is_digit(c) ||
        ((c == '-' || c == '+' || c == '.') && at_ + 1 < end_ &&
         (is_digit(at_[1]) || (at_[1] == '.' && at_ + 2 < end_ && is_digit(at_[2]))))) {
        if (scan_number()) return;
    }
    if (is_name_start(c)) {
        const char* p = at_ + 1;
        while (p < end_ && is_name_char(*p))
            ++p;
        kind_ = XToken::name;
        text_ = std::string_view(at_, size_t(p - at_));
        at_ = p;
        return;
    }
    if (c == '"' || c == '\'') {
        const char* p = at_ + 1;
        // A newline ends an unclosed text and stays unread, so the next scan still counts it.
        while (p < end_ && *p != c && *p != '\n')
            ++p;
        kind_ = XToken::text;
        text_ = std::string_view(at_ + 1, size_t(p - at_ - 1));
        at_ = p < end_ && *p == c ? p + 1 : p;
        return;
    }
    kind_ = XToken::other;
    text_ = std::string_view(at_, 1);
    ++at_;
}

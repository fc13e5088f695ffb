/*
 * Turns characters into tokens with a table of 256 character classes: the setup methods fill the
 * table, and next_token picks a branch by the class of a token's first character. The kind of
 * token is returned and kept in code, and its value lands in ident, str, ivalue or rvalue.
 * Problems are only recorded in error, which next_token never clears, so a caller has to look at
 * it and call clear_error. Later setup calls overwrite the classes set by earlier ones, so letters
 * and white space come before quotes and comments. Characters arrive through get_char and
 * put_back, which ReadToken implements over a stdio file.
 */
#include "text/BToken.h"

#include <cfenv>
#include <cmath>
#include <cstring>

#include "runtime/TraceStack.h"

BToken::BToken() {
    // Character 0 stands for the end of the input; its own class is not white space, so it stops
    // the skipping loop in next_token.
    classes[0] = cl_end;
    for (int c = 1; c < 256; ++c)
        classes[c] = cl_other;
    for (int c = '0'; c <= '9'; ++c)
        classes[c] = cl_digit;
}

BToken::~BToken() {}

static bool is_letter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Digits move from cl_digit to cl_ident_digit, which still starts a number but may also continue
// an identifier: "a1" is one identifier, while "1a" is the number 1 and the identifier a.
void BToken::init_letters() {
    for (int c = 1; c < 256; ++c) {
        if (is_letter(c))
            classes[c] = cl_letter;
        else if (c >= '0' && c <= '9')
            classes[c] = cl_ident_digit;
    }
    // The underscore may join but not start an identifier, so "_a" gives tok_other and then the
    // identifier a. If it already has an unrelated role, that role stays and err_config is
    // recorded.
    int& u = classes[int('_')];
    if (u == cl_other)
        u = cl_join;
    else if (u == cl_digit)
        u = cl_ident_digit;
    else if (u != cl_letter && u != cl_join)
        error = err_config;
}

// A character that already has another role keeps it, and err_config reports the clash.
void BToken::init_white() {
    for (int c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        if (classes[c] == cl_other || classes[c] == cl_white)
            classes[c] = cl_white;
        else
            error = err_config;
    }
}

void BToken::init_classes() {
    init_letters();
    init_white();
}

void BToken::set_quote(int c) {
    if (!quote1) {
        quote1 = (unsigned char)c;
        classes[c & 0xff] = cl_quote1;
    } else if (!quote2) {
        quote2 = (unsigned char)c;
        classes[c & 0xff] = cl_quote2;
    } else {
        error = err_config;
    }
}

// The length selects the form: two characters are a one-character opener and closer, four are a
// two-character opener and closer. Each form can be declared once; a repeat or another length
// gives err_config.
void BToken::set_block_comment(const char* text) {
    size_t n = std::strlen(text);
    const unsigned char* t = (const unsigned char*)text;
    if (n == 2 && !pair_comment) {
        pair_comment = 1;
        pair_open = t[0];
        pair_close = t[1];
        classes[t[0]] = cl_pair_open;
        classes[t[1]] = cl_pair_close;
    } else if (n == 4 && !bracket_comment) {
        bracket_comment = 1;
        std::memcpy(bracket, t, 4);
        classes[t[0]] = cl_open1;
        classes[t[1]] = cl_open2;
        classes[t[2]] = cl_close1;
        classes[t[3]] = cl_close2;
        if (t[0] == t[3]) classes[t[0]] = cl_open1_close2;
        if (t[1] == t[2]) classes[t[1]] = cl_open2_close1;
    } else {
        error = err_config;
    }
}

void BToken::set_line_comment(const char* text) {
    size_t n = std::strlen(text);
    const unsigned char* t = (const unsigned char*)text;
    if (n == 1 && !line_char) {
        line_char = t[0];
        classes[t[0]] = cl_line;
    } else if (n == 2 && !line_pair) {
        line_pair = 1;
        line_two[0] = t[0];
        line_two[1] = t[1];
        if (t[0] == t[1]) {
            classes[t[0]] = cl_line12;
        } else {
            classes[t[0]] = cl_line1;
            classes[t[1]] = cl_line2;
        }
    } else {
        error = err_config;
    }
}

void BToken::set_raw_introducer(int c) {
    raw_intro = (unsigned char)c;
    classes[c & 0xff] = cl_raw;
}

void BToken::set_script_syntax() {
    set_quote('\'');
    set_quote('"');
    set_block_comment("{}");
    set_block_comment("/**/");
    set_line_comment("!");
}

const char* BToken::error_text(int state) {
    switch (state) {
    case err_none:
        return "no error";
    case err_string:
        return "Unterminated string";
    case err_overflow:
        return "Integer overflow";
    case err_config:
        return "Bad scanner configuration";
    case err_syntax:
        return "Bad exponent or unmatched comment close";
    case err_nesting:
        return "Comments nested deeper than 7 levels";
    default:
        return "Unknown scanner error";
    }
}

// Opens one more nested comment; beyond the stack the opener is ignored and
// the nesting error is recorded.
bool BToken::push_comment(int kind) {
    if (depth >= max_comment_depth) {
        error = err_nesting;
        return false;
    }
    comment_stack[depth++] = kind;
    return true;
}

void BToken::skip_comment() {
    while (depth > 0) {
        int c = get_char();
        if (c == 0) {
            // The end is put back so that the following next_token returns tok_end; an unclosed
            // comment records no error.
            put_back(0);
            depth = 0;
        } else if (pair_comment && c == pair_open) {
            push_comment(1);
        } else if (pair_comment && c == pair_close) {
            if (comment_stack[depth - 1] == 1) --depth;
        } else if (bracket_comment && (c == bracket[0] || c == bracket[2])) {
            int d = get_char();
            if (c == bracket[0] && d == bracket[1])
                push_comment(2);
            else if (c == bracket[2] && d == bracket[3] && comment_stack[depth - 1] == 2)
                --depth;
            else
                put_back(d);
        }
    }
}

void BToken::line_comment() {
    for (;;) {
        int c = get_char();
        if (c == '\n') return;
        if (c == 0) {
            put_back(0);
            return;
        }
    }
}

int BToken::next_token() {
    // Only one token can be returned this way; the value fields still hold it, since nothing has
    // been scanned since.
    if (unget) {
        unget = 0;
        return code;
    }
    if (depth > 0) {
        mark_start();
        skip_comment();
        mark_end();
        return code = tok_comment;
    }
    int c;
    do
        c = get_char();
    while (cls(c) == cl_white);
    // The first character has already been read here, so an override that records a position must
    // allow for it.
    mark_start();
    if (c == 0) {
        mark_end();
        return code = tok_end;
    }
    // A character that no branch claims is returned as tok_other, with the character itself in
    // last_char.
    code = tok_other;
    last_char = (unsigned char)c;
    switch (cls(c)) {
    case cl_letter: {
        ident.set("");
        ident.append_char((char)c);
        for (;;) {
            int d = get_char();
            int k = cls(d);
            if (k != cl_letter && k != cl_join && k != cl_ident_digit) {
                put_back(d);
                break;
            }
            ident.append_char((char)d);
        }
        code = tok_ident;
        break;
    }
    case cl_digit:
    case cl_ident_digit:
        code = scan_number(c);
        break;
    case cl_quote1:
    case cl_quote2: {
        str.set("");
        for (;;) {
            int d = get_char();
            // Only the quote that opened the string closes it, so the other quote can appear
            // inside. A doubled quote is no escape: 'it''s' gives two strings, it and s.
            if (d == c) break;
            // Control characters, among them newline, tab and the 0 at the end, stop the string.
            // The token is still tok_string, with the text so far in str.
            if ((d & 0xff) < 32) {
                error = err_string;
                break;
            }
            str.append_char((char)d);
        }
        code = tok_string;
        break;
    }
    case cl_point: {
        // One character of lookahead decides: ".5" becomes a real with an integer part of 0, while
        // a point before anything else stays tok_other.
        int d = get_char();
        put_back(d);
        if (cls(d) == cl_digit || cls(d) == cl_ident_digit) {
            ivalue = 0;
            read_real(0, true);
            code = tok_real;
        }
        break;
    }
    case cl_pair_open:
        if (push_comment(1)) skip_comment();
        code = tok_comment;
        break;
    case cl_pair_close:
        error = err_syntax;
        break;
    case cl_open1:
    case cl_open1_close2:
    case cl_line1:
    case cl_line12: {
        int d = get_char();
        if (bracket_comment && c == bracket[0] && d == bracket[1]) {
            if (push_comment(2)) skip_comment();
            code = tok_comment;
        } else if (line_pair && c == line_two[0] && d == line_two[1]) {
            line_comment();
            code = tok_comment;
        } else {
            // Neither comment form matched, as for the slash in "a/b", so the second character
            // goes back and the first is returned as tok_other.
            put_back(d);
        }
        break;
    }
    case cl_line:
        line_comment();
        code = tok_comment;
        break;
    case cl_raw: {
        unsigned char bytes[8];
        for (unsigned char& b : bytes)
            b = (unsigned char)get_char();
        // The bytes are copied unchanged, so they must be a double in this machine's own byte
        // order.
        std::memcpy(&rvalue, bytes, sizeof rvalue);
        code = tok_real;
        break;
    }
    default:
        break;
    }
    mark_end();
    return code;
}

static int digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Larger than any digit of the radixes up to 16, so the digit loop in scan_number stops here.
    return 99;
}

// The first digit has already been consumed. For "0x1F" the value is 0 when x arrives, so the
// radix becomes 16 and the digits give 1 and then 31; last_char is 'x' to mark hexadecimal.
int BToken::scan_number(int first) {
    int r = radix;
    uint64_t value = (uint64_t)(first - '0');
    int significant = value ? 1 : 0;
    bool overflow = false;
    int code = tok_int;
    bool fraction = false;
    last_char = ' ';
    for (;;) {
        int c = get_char();
        int d = digit_value(c);
        if (d < r) {
            // Tested before multiplying, because a wrapped result could be small enough to pass
            // the check against INT64_MAX below.
            if (value > (UINT64_MAX - (uint64_t)d) / (uint64_t)r) overflow = true;
            value = value * (uint64_t)r + (uint64_t)d; // wraps on overflow
            // Leading zeros are not counted: "007" has one significant digit.
            if (significant || d) ++significant;
            // The 20th significant digit is an overflow, and so is any value that
            // no longer fits a signed 64-bit integer (19 digits, or hex digits).
            if (significant >= 20 || value > (uint64_t)INT64_MAX) overflow = true;
            continue;
        }
        if (c == '.') {
            int e = get_char();
            put_back(e);
            if (e == '.') { // a range: 1..5
                // Both points go back, the second one first, which is why put_back must accept two
                // characters in a row.
                put_back(c);
                break;
            }
            code = tok_real;
            fraction = true;
            break;
        }
        if (c == 'E' || c == 'e') {
            // read_real expects to read the E itself, so it is returned to the input.
            put_back(c);
            code = tok_real;
            break;
        }
        if ((c == 'X' || c == 'x') && value == 0) {
            r = 16;
            last_char = 'x';
            continue;
        }
        put_back(c);
        break;
    }
    if (overflow) error = err_overflow;
    ivalue = (int64_t)value;
    if (code == tok_real) read_real(value, fraction);
    return code;
}

// 10^n: 1 to 1e9 from the table, negative powers as reciprocals, larger ones as
// the product of the powers of their two halves.
static double power10(int n) {
    static const double table[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (n < 0) return 1.0 / power10(-n);
    if (n < 10) return table[n];
    return power10(n - n / 2) * power10(n / 2);
}

// Reads the fraction (when the point was consumed) and the exponent of a real:
// value = s * 10^(e - k) + integer part * 10^e for the fraction digits s, their
// count k and the exponent e; exponents of 300 or more give 1e299 (0 when
// negative).  Floating-point traps are held, a value that overflows gives 1e299,
// and fraction digits past what a double can hold are dropped, so that no literal
// faults or yields a NaN.
void BToken::read_real(uint64_t int_part, bool fraction) {
    rvalue_clamped = false;
    double s = 0;
    long k = 0;
    int c = get_char();
    if (fraction) {
        while (c >= '0' && c <= '9') {
            if (s < 1e290) {
                s = s * 10 + (c - '0');
                if (k < 100000) ++k;
            }
            c = get_char();
        }
    }
    long exponent = 0;
    if (c == 'E' || c == 'e') {
        bool negative = false;
        c = get_char();
        if (c == '+' || c == '-') {
            negative = c == '-';
            c = get_char();
        }
        // Without digits the exponent stays 0 and the token is still a real: "2e+" gives 2 along
        // with err_syntax.
        if (c < '0' || c > '9') error = err_syntax;
        while (c >= '0' && c <= '9') {
            // The cap keeps a long run of digits from overflowing; anything this large is clamped
            // below anyway.
            if (exponent < 100000) exponent = exponent * 10 + (c - '0');
            c = get_char();
        }
        if (negative) exponent = -exponent;
    }
    put_back(c);
    if (exponent >= 300) {
        rvalue = 1e299;
        rvalue_clamped = true;
        return;
    }
    if (exponent <= -300) {
        rvalue = 0;
        return;
    }
    fenv_t env;
    // Saves the caller's floating-point environment and holds traps; fesetenv later restores it
    // without raising what the calculation caused.
    feholdexcept(&env);
    // For "3.25e2" s is 25, k is 2 and the exponent is 2, so this is 25 * 10^0 + 3 * 10^2 = 325.
    double v =
        s * power10((int)(exponent - k)) + (double)(int64_t)int_part * power10((int)exponent);
    std::feclearexcept(FE_ALL_EXCEPT);
    fesetenv(&env);
    // An exponent below 300 can still overflow through a long integer part, as in 12345678901e299.
    if (std::isinf(v)) {
        v = v > 0 ? 1e299 : -1e299;
        rvalue_clamped = true;
    }
    rvalue = v;
}

// ---------------------------------------------------------------------------

ReadToken::ReadToken(char dialect) {
    // No dialect gives the point its class, so unless set_decimal_point is called ".5" is a
    // tok_other and the integer 5, though "0.5" is a real.
    init_classes();
    set_quote('\'');
    set_quote('"');
    switch (dialect) {
    case 'C':
    case 'c':
        set_block_comment("/**/");
        set_line_comment("//");
        break;
    case 'F':
    case 'f':
        set_block_comment("{}");
        set_block_comment("/**/");
        set_line_comment("!");
        break;
    case 'P':
    case 'p':
        set_block_comment("(**)");
        break;
    default:
        break;
    }
}

ReadToken::~ReadToken() {
    if (file) std::fclose(file);
}

bool ReadToken::open(const char* path) {
    TRACE_FN("ReadToken::open");
    if (file) std::fclose(file);
    // Characters put back from the previous file must not appear at the start of the new one.
    npushed = 0;
    file = std::fopen(path, "r");
    return file != nullptr;
}

bool ReadToken::close() {
    if (!file) return false;
    bool ok = std::fclose(file) == 0;
    // Cleared even when fclose fails, since the stream may not be used again and the destructor
    // would otherwise close it twice.
    file = nullptr;
    return ok;
}

// Characters put back come out last in, first out. No open file, a read error and a zero byte all
// look like the end of the input.
int ReadToken::get_char() {
    if (npushed > 0) return pushed[--npushed];
    if (!file) return 0;
    int c = std::fgetc(file);
    return c == EOF ? 0 : c;
}

void ReadToken::put_back(int c) {
    if (npushed < (int)sizeof pushed) pushed[npushed++] = (unsigned char)c;
}

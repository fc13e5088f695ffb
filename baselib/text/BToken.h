// Configurable character-class scanner.  A subclass supplies the characters.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/BString.h"

class BToken {
public:
    // Token codes.
    enum {
        tok_end = 1,
        tok_ident = 2,
        tok_int = 3,
        tok_other = 4,
        tok_string = 5,
        tok_real = 6,
        tok_comment = 7
    };
    // Error states.
    enum {
        err_none = 0,
        err_string = 1,
        err_overflow = 3,
        err_config = 4,
        err_syntax = 5,
        err_nesting = 6
    };
    // Character classes.
    enum {
        cl_end = 0,
        cl_other = 1,
        cl_white = 2,
        cl_letter = 3,
        cl_join = 4,
        cl_digit = 5,
        cl_ident_digit = 6,
        cl_quote1 = 7,
        cl_quote2 = 8,
        cl_point = 9,
        cl_pair_open = 10,
        cl_pair_close = 11,
        cl_open1 = 12,
        cl_open2 = 13,
        cl_close1 = 14,
        cl_close2 = 15,
        cl_open1_close2 = 16,
        cl_open2_close1 = 17,
        cl_line = 18,
        cl_line1 = 19,
        cl_line2 = 20,
        cl_line12 = 21,
        cl_raw = 22
    };
    static constexpr int max_comment_depth = 7;

    BToken();
    virtual ~BToken();

    void init_classes();
    void init_letters(); // letters, digits and '_' only
    void init_white();   // white space only
    void set_quote(int c);
    void set_block_comment(const char* text);
    void set_line_comment(const char* text);
    void set_decimal_point() { classes[int('.')] = cl_point; }
    void set_raw_introducer(int c);
    // The script reader's syntax: quotes ' and ", nested "{}" and "/**/" block
    // comments, "!" line comments.
    void set_script_syntax();
    void set_radix(int16_t r) { radix = r; }

    int next_token();
    void unget_token() { unget = 1; }
    void clear_error() { error = err_none; }
    // Text of an error state.
    static const char* error_text(int state);

    BString ident; // last identifier
    BString str;   // last string, without its quotes
    int64_t ivalue = 0;
    double rvalue = 0;
    // The last real was beyond what a double holds: rvalue is then 1e299 with
    // its sign (readers of data may refuse it).
    bool rvalue_clamped = false;
    int error = 0;
    int code = 0;
    int depth = 0;
    int comment_stack[max_comment_depth] = {};
    int16_t radix = 10;
    unsigned char last_char = 0;
    unsigned char quote1 = 0, quote2 = 0;
    unsigned char pair_comment = 0, bracket_comment = 0, line_char = 0, line_pair = 0;
    unsigned char unget = 0;
    unsigned char raw_intro = 0;
    // The declared comment characters: pair open and close, bracket opener and
    // closer, two-character line comment.  Bracket and line comments may share a
    // character ("/**/" with "//"), so they are recognised by character.
    unsigned char pair_open = 0, pair_close = 0;
    unsigned char bracket[4] = {};
    unsigned char line_two[2] = {};
    int32_t classes[256];

protected:
    // Next character, 0 at the end of the input.
    virtual int get_char() = 0;
    // Puts a character back; at least two must be accepted in a row.
    virtual void put_back(int c) = 0;
    virtual void mark_start() {}
    virtual void mark_end() {}

private:
    int cls(int c) const { return classes[c & 0xff]; }
    bool push_comment(int kind);
    void skip_comment();
    void line_comment();
    int scan_number(int first);
    void read_real(uint64_t int_part, bool fraction);
};

// Scanner over a C file.
class ReadToken : public BToken {
public:
    // Dialect: 'C' ("/**/", "//"), 'F' ("{}", "/**/", "!"), 'P' ("(**)"), other: no comments.
    explicit ReadToken(char dialect);
    ~ReadToken() override;
    bool open(const char* path);
    bool close();
    FILE* file = nullptr;

protected:
    int get_char() override;
    void put_back(int c) override;

private:
    unsigned char pushed[8];
    int npushed = 0;
};

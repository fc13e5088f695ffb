// The token scanner of transfer files: integers, reals, identifiers, quoted
// texts (double or single quotes) and single characters over a text held in
// memory, with brace comments skipped and the line of every token counted.
// Numbers are read with the shortest correct conversion, so a number this
// program wrote is read back as the value of its text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class XToken : uint8_t { end, integer, real, name, text, other };

class TransferScanner {
public:
    TransferScanner() = default;
    // The text must outlive the scanner.
    explicit TransferScanner(std::string_view text) { reset(text); }
    void reset(std::string_view text);

    // The next token; a put-back token first.
    XToken next();
    // The last token is read again by the next call.
    void put_back() { held_ = true; }
    // Skips to the start of the next line (a put-back token is dropped).
    void skip_line();

    XToken kind() const { return kind_; }
    int64_t integer() const { return integer_; }
    double real() const { return real_; }
    // The text of a name, a quoted text (without its quotes) or a character.
    std::string_view text() const { return text_; }
    char character() const { return text_.empty() ? 0 : text_[0]; }
    // The line of the last token (1-based).
    int line() const { return token_line_; }
    // Bytes not yet scanned.
    size_t remaining() const { return size_t(end_ - at_); }
    // Lines from the scan position to the end of the text.
    int64_t lines_left() const { return total_lines_ - line_ + 1; }

private:
    void scan();
    bool scan_number();

    const char *begin_ = nullptr, *at_ = nullptr, *end_ = nullptr;
    int line_ = 1, token_line_ = 1;
    int64_t total_lines_ = 1;
    XToken kind_ = XToken::end;
    int64_t integer_ = 0;
    double real_ = 0;
    std::string_view text_;
    bool held_ = false;
};

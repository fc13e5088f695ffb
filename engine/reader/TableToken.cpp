/*
 * Supplies the scanner's characters from one owned text file that each opening replaces, while the
 * escape stays in the token and carries over to later files.
 */
#include "reader/TableToken.h"

TableToken::TableToken() {
    init_classes();
    set_script_syntax();
    set_decimal_point();
}

TableToken::~TableToken() {
    close();
}

TextFile* TableToken::fresh_file() {
    close();
    file = new TextFile();
    if (escape) file->set_escape((uint8_t)escape);
    return file;
}

bool TableToken::open(const char* path) {
    if (fresh_file()->open(path, max_lines)) return true;
    // Dropping the failed file leaves location() and get_char() with their no-file results.
    close();
    return false;
}

void TableToken::open_lines(const char* name, const BStringVector& lines) {
    fresh_file()->open_lines(name, lines);
}

void TableToken::close() {
    if (!file) return;
    file->destruct();
    delete file;
    file = nullptr;
}

void TableToken::set_binary_escape(int c) {
    // The mask brings a negative char into byte range, so -23 becomes 233; fresh_file() hands a
    // non-zero escape to files opened later.
    escape = c & 0xff;
    set_raw_introducer(escape);
    if (file) file->set_escape((uint8_t)escape);
}

TextLoc TableToken::location() const {
    return file ? file->location() : TextLoc();
}

int TableToken::get_char() {
    return file ? file->raw_char() : 0;
}

void TableToken::put_back(int c) {
    if (file) file->put_char(c);
}

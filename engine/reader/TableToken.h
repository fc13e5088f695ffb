// Scanner of table files: the script's lexical rules (quotes ' and ", comments
// "{}" and "/**/" nesting, "!" to the line end, decimal point) over a text
// file that it owns.
#pragma once

#include "containers/BStringVector.h"
#include "text/BToken.h"
#include "text/TextFile.h"

class TableToken : public BToken {
public:
    // Line window of a table file.
    static constexpr int max_lines = 10000;

    TableToken();
    ~TableToken() override;
    TableToken(const TableToken&) = delete;
    TableToken& operator=(const TableToken&) = delete;

    // Opens the file to read; false when it cannot be opened.
    bool open(const char* path);
    // Reads the given lines instead of a file, under the given name.
    void open_lines(const char* name, const BStringVector& lines);
    // Closes and frees the file.
    void close();

    // That character, in the file's reader and in the scanner, starts eight raw
    // bytes read as one real number.
    void set_binary_escape(int c);

    // Current position in the file (empty without a file).
    TextLoc location() const;
    const char* file_name() const { return file ? file->name.c_str() : ""; }
    TextFile* file = nullptr;

protected:
    int get_char() override;
    void put_back(int c) override;

private:
    TextFile* fresh_file();
    int escape = 0;
};

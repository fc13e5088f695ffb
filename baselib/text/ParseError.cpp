/*
 * Copies a TextLoc into a UIPosition, with a null file name when there is no file; raiser_returned
 * covers a service that returns.
 */
#include "text/ParseError.h"

#include "runtime/UIServices.h"
#include "text/TextFile.h"

void Parse_Error(const TextLoc& at, const char* text, const char* message, const char* data) {
    UIPosition p;
    p.file = at.file ? at.file->name.c_str() : nullptr;
    p.line = at.start_line;
    p.column = at.start_column;
    p.end_line = at.end_line;
    p.last_column = at.end_column;
    p.given = true;
    ui_services().parse_error(p, text, message, data);
    raiser_returned("Parse_Error");
}

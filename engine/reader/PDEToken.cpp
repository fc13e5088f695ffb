/*
 * Feeds the base scanner characters from one TextFile at a time and records where tokens start and
 * end; without a file, reads give 0 and the other hooks do nothing.
 */
#include "reader/PDEToken.h"

PDEToken::PDEToken() {
    init_classes();
    set_script_syntax();
    set_decimal_point();
}

PDEToken::~PDEToken() = default;

void PDEToken::set_source(TextFile* f, FILE* listing) {
    file = f;
    if (f && listing) f->set_listing(listing);
    loc = f ? f->location() : TextLoc();
}

int PDEToken::get_char() {
    return file ? file->raw_char() : 0;
}

void PDEToken::put_back(int c) {
    if (file && c) file->put_char(c);
}

void PDEToken::mark_start() {
    if (file) loc.set_start(*file);
}

void PDEToken::mark_end() {
    if (file) loc.set_end(*file);
}

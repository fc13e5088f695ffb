// The character source of script scanning: the base scanner configured for
// scripts, reading from the current file of the include stack.
#pragma once

#include <cstdio>

#include "text/BToken.h"
#include "text/TextFile.h"

class PDEToken : public BToken {
public:
    PDEToken();
    ~PDEToken() override;

    // Makes the file current; every line read from it is echoed to listing ("%5d| %s").
    void set_source(TextFile* f, FILE* listing);
    TextFile* source() const { return file; }

    TextLoc loc; // the current token's location

protected:
    int get_char() override;
    void put_back(int c) override;
    void mark_start() override;
    void mark_end() override;

private:
    TextFile* file = nullptr;
};

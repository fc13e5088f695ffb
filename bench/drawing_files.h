// Benchmark helper: a drawing's main list written as a serialised list file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "canvas/Drawing.h"
#include "lists/DrawList.h"
#include "lists/PageList.h"
#include "text/BFile.h"

namespace bench {

// Writes the main list; returns the bytes written.
inline double write_main(Drawing& d, const std::string& path) {
    BFile f;
    if (!f.create(1 << 16, path.c_str())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    DrawList::write_list(d.page_list->list(1), f, 4);
    f.close();
    return double(std::filesystem::file_size(path));
}

} // namespace bench

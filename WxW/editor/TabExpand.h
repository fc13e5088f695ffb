// Tab expansion of a script file on disk (the command line's switch U): every
// tab becomes the blanks up to the next multiple of the width, through a copy
// beside the file (its name with the extension ".xtab") that then replaces it.
#pragma once

#include <string>

// The copy's name: the file name's extension replaced by ".xtab" (appended
// when the name has none).
std::string tab_copy_name(const std::string& path);
// False, with the file unchanged, when it cannot be read or its copy cannot
// be written.
bool expand_tabs(const char* path, int width);

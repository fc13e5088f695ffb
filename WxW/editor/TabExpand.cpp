#include "editor/TabExpand.h"

#include <sys/stat.h>

#include <cstdio>

#include "runtime/TraceStack.h"

std::string tab_copy_name(const std::string& path) {
    // Only a dot of the file's own name starts an extension: the copy stays
    // beside the file.
    const size_t slash = path.rfind('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= name) return path + ".xtab";
    return path.substr(0, dot) + ".xtab";
}

bool expand_tabs(const char* path, int width) {
    TRACE_FN("expand_tabs");
    if (width < 1) return false;
    std::FILE* in = std::fopen(path, "rb");
    if (!in) return false;
    const std::string copy = tab_copy_name(path);
    std::FILE* out = std::fopen(copy.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    bool ok = true;
    std::string line;
    int c = 0;
    do {
        line.clear();
        while ((c = std::fgetc(in)) != EOF && c != '\n') {
            if (c == '\t')
                line.append(size_t(width - int(line.size()) % width), ' ');
            else
                line.push_back(char(c));
        }
        // Each line ends with a line feed; none is added after a last one.
        if (c == EOF && line.empty()) break;
        line.push_back('\n');
        ok = std::fwrite(line.data(), 1, line.size(), out) == line.size() && ok;
    } while (c != EOF);
    ok = !std::ferror(in) && ok;
    std::fclose(in);
    ok = std::fclose(out) == 0 && ok;
    // The copy keeps the file's permissions and takes its place at once.
    struct stat st;
    if (ok && ::stat(path, &st) == 0) ::chmod(copy.c_str(), st.st_mode & 07777);
    if (!ok || std::rename(copy.c_str(), path) != 0) {
        std::remove(copy.c_str());
        return false;
    }
    return true;
}

// The user-folder reader on an arbitrary user-dirs file: the folder it names is
// absolute and holds no line end or NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/Platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string folder = user_dirs_documents(text, "/home/user");
    if (!folder.empty() &&
        (folder[0] != '/' || folder.find_first_of(std::string("\n\0", 2)) != std::string::npos))
        std::abort();
    return 0;
}

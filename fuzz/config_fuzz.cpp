// The preferences reader on an arbitrary file, and its round trip: whatever was
// read is written, read back without a warning and written again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"

namespace {

int warnings = 0;
void count_warning(const char*, const char*) {
    ++warnings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_logs();
    global_data.user_folder.set((fuzz::scratch_folder() + "/").c_str());
    global_data.no_preferences = false;
    Config::warning = count_warning;
    const std::string path = fuzz::put_file(Config::file_name, data, size);
    fuzz::TrapScope traps;
    {
        Config first;
        first.read_config();
        first.write_config();
    }
    const std::string written = fuzz::read_file(path);
    warnings = 0;
    Config second;
    second.read_config();
    if (warnings) std::abort(); // a file the program wrote must read back cleanly
    second.write_config();
    if (fuzz::read_file(path) != written) std::abort();
    return 0;
}

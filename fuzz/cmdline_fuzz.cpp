// The command-line parser on arbitrary arguments: the bytes split at NUL into
// argv[1..].
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "settings/GlobalData.h"

namespace {
void ignore_message(const char*, const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_logs();
    GlobalData::set_message_handler(ignore_message);
    std::vector<std::string> args{"Morvane8n"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    // The last argument has no NUL after it: bytes a, 0, b give two arguments, and empty input
    // gives one empty argument.
    args.push_back(current);
    // Pointers are taken only once args is complete, since growth could move its strings and leave
    // them dangling.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    // Ends the array as main's argv ends; the count passed to get_params leaves this entry out.
    argv.push_back(nullptr);
    GlobalData g;
    BString path;
    fuzz::TrapScope traps;
    g.get_params(path, int(args.size()), argv.data());
    return 0;
}

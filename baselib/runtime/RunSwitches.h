// Program-wide run switches set from the command line (GlobalData::get_params)
// and read on every thread afterwards.
#pragma once

#include <atomic>

// -F: the writers of run files (the job log and the like) flush after each line.
extern std::atomic<bool> flush_switch;
// -TM: write "Timing:" lines and state names.
extern std::atomic<bool> timing_switch;
// -RD, -RDB<n>: debug level 0 to 9.
extern std::atomic<int> debug_level;

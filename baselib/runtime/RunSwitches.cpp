/*
 * Defines the program-wide atomic switches, all starting as off or zero.
 */
#include "runtime/RunSwitches.h"

std::atomic<bool> flush_switch{false};
std::atomic<bool> timing_switch{false};
std::atomic<int> debug_level{0};

// The SELECT, DEBUG and PRINT vocabularies: solver controls recorded as deferred
// stores, immediate settings, and debug requests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PDEValue;

// One deferred store: the setting's name, its width and the value.
struct DeferredStore {
    enum Width : uint8_t { byte = 1, word = 4, real = 8 };
    std::string target;
    Width width = real;
    double value = 0;
    bool operator==(const DeferredStore& o) const {
        return target == o.target && width == o.width && value == o.value;
    }
};

// What SELECT, DEBUG and PRINT file into the problem: the problem object takes
// these fields over (the deferred lists are replayed by the run).
struct SelectorFields {
    std::vector<DeferredStore> general, select, initial_select;
    std::map<std::string, double> settings;        // immediate settings by name
    std::vector<std::string> debug_names;          // every DEBUG request, in order
    std::vector<std::pair<int, int>> debug_levels; // (stage, level) per request
    std::map<std::string, int> debug_switches;     // switches set by DEBUG names
    std::string font_name;                         // SELECT FONT = "name"
    std::string aliases[4];                        // display names of X, Y, Z and T
    // The level of the last request of name for stage 0 or the given stage, else 0.
    int debug_flag(const char* name, int stage) const;
};

namespace Switches {

// Deferred stores: record when name equals vocabulary name; true on a match.
bool set_flag(SelectorFields& f, int section, const char* name, const char* word, double value);
bool set_choice(SelectorFields& f, int section, const char* name, const char* word, int code);
bool set_number(SelectorFields& f, int section, const char* name, const char* word, double value);

// The flag vocabulary (SELECT name, SELECT name ON/OFF).
void select_flags(SelectorFields& f, int section, const PDEValue& item, int value,
                  bool* stage_grid);
// The valued vocabulary (SELECT name = value).  STAGES is checked against the shortest
// staged list so far; ENDTIME sets the time-range flag.
void selectvalue(SelectorFields& f, int section, const PDEValue& item, double value,
                 int staged_min_length = 0, bool* time_range_given = nullptr);
// A DEBUG item; returns true when it is PARSER (the parser's debug byte).
bool debug_switch(SelectorFields& f, const char* name, int level);
// A PRINT item.
void print_item(SelectorFields& f, const char* name);

} // namespace Switches

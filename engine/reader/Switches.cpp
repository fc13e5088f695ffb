/*
 * Turns SELECT, DEBUG and PRINT items into entries of one shared SelectorFields. Solver controls
 * become deferred stores in lists that the run replays; other settings go straight into a map by
 * name, where a later write replaces an earlier one. Flags and valued items take separate paths,
 * and both try the deferred names first, then check the name against a fixed vocabulary, then
 * handle names with side effects, and last store the value under the item's own name. The section
 * number picks the lists: 2 is INITIAL SELECT, 1 also fills the SELECT list, and other numbers
 * fill the general list alone.
 */
#include "reader/Switches.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "trees/ScriptError.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "trees/IDRecord.h"
#include "reader/PDEParserData.h"

namespace {

// Names select_flags accepts once its deferred names have been tried. A name added here without a
// branch of its own is stored as 0 or 1 under its own name. Some names, such as FIXDT and SCALING,
// also take a value and so appear in a valued list too.
const char* const immediate_flags[] = {
    "BOLD",
    "ITALIC",
    "SERIF",
    "SANSERIF",
    "AUTOHIST",
    "AUTOMESH",
    "AUTOSTAGE",
    "AUTOTRANSFER",
    "BUSYMON",
    "BUSYMONITOR",
    "CDFDOUBLE",
    "CELLMERGE",
    "CHECK_SS",
    "CHECK_DUP_REGIONS",
    "CHECK_STEPERROR",
    "CHECK_TABLES",
    "COORD_SUFFIX",
    "CSE",
    "CURVEGRID",
    "CURVEALL",
    "DBMERGE",
    "DOFULLBORDER",
    "DOPLOTTHREADS",
    "DONTSIMPLIFY",
    "DODIVDIV",
    "DOMULMUL",
    "EQUILIBRATE",
    "EXTRAPOLATE",
    "FALLBACK",
    "FEATUREPLOT",
    "FIRSTPARTS",
    "FIXDT",
    "FORCE_RGG",
    "FRONTCOMPRESS",
    "FULLBMATRIX",
    "FULLTREES",
    "GHOST_BOUNDARIES",
    "GROUPLOAD",
    "HARDMONITOR",
    "INDIVIDUAL_DIDCELL",
    "MATRIXLABELS",
    "MERGECONTOURS",
    "MOVEJAC",
    "MOVING",
    "NOMINMAX",
    "NOTIFY_DONE",
    "NOTAGS",
    "NOTIPS",
    "ONEINIT",
    "PAINTED",
    "PAINTGRID",
    "PAINTMATERIALS",
    "PAINTREGIONS",
    "PAUSEPLOTS",
    "PLOTARCS",
    "PLOTINTEGRATE",
    "POINTEQS",
    "PREPLOT",
    "PRINTMERGE",
    "PROXIMITY",
    "REBORDER",
    "REFINEOBJ",
    "REGRID",
    "REGULAR_MESH",
    "REINITIALIZE",
    "REJECT_FACELINK",
    "REPORT_DISCONTINUITIES",
    "RELAX2",
    "RELAX3",
    "SCALERANGE",
    "SCALING",
    "SHEETLINKS",
    "SMOOTHINIT",
    "SPECTRAL_COLORS",
    "SS_TIMECHECK",
    "STAGEGRID",
    "STAGGER",
    "STARTUPREGRID",
    "SURFTAGS",
    "THERMAL_COLORS",
    "TRIGINIT",
    "TMOVEJ",
    "TUNNELOBJ",
    "VTK_VECTORS",
    "ZCURVATURE",
    "CUBIC",
    "QUADRATIC",
    "SIMPLEX",
    "MONO",
    "GRAY",
    "BLACK",
    "DEFAULT_LANCZOS",
    "DEFAULT_LANCZOS2",
    "DEFAULT_BICGSTAB",
    "DEFAULT_QMRCGSTAB",
    "KEEPDB",
};

// Valued names whose number is cut to an integer before it is stored. Membership here decides the
// conversion in selectvalue, so moving a name to real_items would let fractions through.
const char* const integer_items[] = {
    "FONT",          "FEATURE_INDUCTION",
    "BANDLU",        "BLOCKPRECON",
    "CDFGRID",       "CELLLIMIT",
    "CELL_LIMIT",    "CONTOURGRID",
    "CONTOURS",      "DEADTIME",
    "DIGITS",        "ELEVATIONGRID",
    "ENORM",         "EXPORTGRID",
    "FEATUREPLOT",   "GRIDLIMIT",
    "HISTORYLIMIT",  "HISTORY_LIMIT",
    "INITGRIDLIMIT", "ITERATE",
    "EIGITERATE",    "LOGLIMIT",
    "MINTHREAD",     "MODES",
    "NGRID",         "NGRIDX",
    "NGRIDY",        "NGRIDZ",
    "NOFEATUREPLOT", "ORDER",
    "PENWIDTH",      "RANDOM_SEED",
    "RELAX2",        "RELAX3",
    "RESOLVETYPE",   "SCALING",
    "RDEBUG",        "RECONNECT_PASSES",
    "SPLITNEST",     "STAGES",
    "STATUS_WINDOW", "SUBSPACE",
    "SURFACEGRID",   "THREADS",
    "TORDER",        "TPOWER",
    "TRACKCELL",     "VECTORGRID",
};

// Valued names stored as given, fraction included. A name found neither here nor in integer_items
// is reported as undefined, unless selectvalue has handled it earlier.
const char* const real_items[] = {
    "ACTIVEDT",      "ARCBREAK",   "AREAWEIGHT",   "ASPECT",       "BEND_FRACTION",
    "BULGEMIN",      "BULGESCALE", "CELLSCALE",    "CONTROL2",     "CUTDT",
    "DEADSHARE",     "DEGRADECG",  "DELTAT",       "DTCUTLIMIT",   "EXCLUDERANGE",
    "ENDTIME",       "FIXDT",      "FUZZDIST",     "ERROR_WEIGHT", "ERROR_THRESHOLD",
    "GRIDARC",       "GROW2D",     "GROW3D",       "GROWDT",       "HISTORY_WINDOW",
    "INSERTTRIGGER", "MERGEDIST",  "MERGERR",      "MIN_FEATURE",  "OPTERRLIM",
    "OVERSHOOT",     "OVERSPLIT",  "PURGETRIGGER", "SWAPTRIGGER",  "SPLITTRIGGER",
    "RESTART_DTCUT", "SMOOTHDIST", "STARTTIME",    "SPLITBULGE",   "SIDEFACTOR",
    "SPCUTOFF",      "TGROWTH",    "UPFACTOR",     "XMERGEDIST",   "YMERGEDIST",
    "ZMERGEDIST",    "ZCURVATURE", "VOLCHANGE",    "SKEWCHANGE",
};

// DEBUG names that get an entry in debug_switches. Inside SelectorFields methods the member of the
// same name hides this array.
const char* const debug_names[] = {
    "BCS",          "BUILDEQ",      "COMPRESS_HISTORY",
    "COUPLING",     "CSE",          "CUTPOLY",
    "DIVTRAP",      "DOMAIN",       "DRAWING",
    "DRAWLIST",     "EDGES",        "ELEMENTS",
    "EVALUATOR",    "EXPORT",       "EXPORTER",
    "EXTRA",        "FACES",        "FAILMODES",
    "FEAT",         "FINDER",       "FFLUSH",
    "FITTING",      "FORMULAS",     "HISTORY",
    "IMPORTER",     "INIT",         "JOINTS",
    "LOADING",      "LOCALCOORD",   "LOCATOR",
    "LAYERS",       "LINKCHECK",    "MAP",
    "MEASURE",      "METRIC",       "MMX",
    "MATRICES",     "MODES",        "MODIFIER",
    "MOVING",       "MXMODES",      "MXCOND",
    "NURBS",        "PARAMS",       "PARSER",
    "PARSERDATA",   "PERIODICS",    "PLOT",
    "PLOTBASE",     "PLOTFRAME",    "READ",
    "RELAX",        "RESIDUAL",     "RESOLVER",
    "FRONTVOLUME",  "SIDEWALLS",    "SOLVE",
    "SPARSECG",     "SPARSEMX",     "SPECIALTEST",
    "SYMTAB",       "SURFACEPLOT",  "TABLE",
    "TEXTIN",       "THREADREPORT", "TIMEDEP",
    "TIMING",       "TRANSFER",     "TREEMODS",
    "TREEADRESSES", "TREES",        "TREEVAL",
    "UPWIND",       "VARBLES",      "VARIABLES",
    "VARSETS",      "VOLERROR",     "VARWISE",
    "XFER",
};

// Exact, case-sensitive search. The array is taken by reference so that its length N comes from
// its type; a plain pointer would not compile here.
template <size_t N> bool in(const char* const (&list)[N], const char* name) {
    for (const char* w : list)
        if (std::strcmp(w, name) == 0) return true;
    return false;
}

void record(SelectorFields& f, int section, DeferredStore s) {
    // An INITIAL SELECT store holds while the initial equations are solved, and
    // only then: it stays out of the general list that the whole run replays.
    if (section == 2) {
        f.initial_select.push_back(s);
        return;
    }
    f.general.push_back(s);
    // A SELECT store goes into both lists, the general one and its own, so the two keep the same
    // relative order for these stores.
    if (section == 1) f.select.push_back(s);
}

// Integer of a value: truncated, 0 at a magnitude of 1e9 or more (and for a NaN);
// the range is tested before the conversion.
int to_int(double v) {
    // For example 2.9 gives 2, -2.9 gives -2 and 1e9 gives 0. Converting an out-of-range double to
    // int is undefined in C++, which is why the test comes first.
    return std::fabs(v) < 1e9 ? (int)v : 0;
}

// The pointer is borrowed from the item or its symbol, so it is good only while that string lives
// unchanged. A symbol's name wins over the item's text.
const char* item_name(const PDEValue& item) {
    return item.symbol ? item.symbol->name.c_str() : item.text.c_str();
}

struct Choice {
    const char* word;
    int code;
};

// Feature sides drawn in this colour when FEATUREPLOT is on; the on-value of SCALING.
constexpr int default_feature_plot = 0;
constexpr int default_scaling = 11;

// The value a setting has so far: its last deferred store, else its immediate value.
double setting(const SelectorFields& f, const char* name, double fallback) {
    // Searching backwards finds the newest store. With ITERATIVE_METHOD stored as 1 and then 4,
    // the answer is 4. Stores made for INITIAL SELECT are not consulted.
    for (size_t i = f.general.size(); i-- > 0;)
        if (f.general[i].target == name) return f.general[i].value;
    auto it = f.settings.find(name);
    return it == f.settings.end() ? fallback : it->second;
}

// PREFER_SPEED / PREFER_STABILITY: the general list keeps the values the group has
// now, the SELECT list gets the preferred group.
void prefer(SelectorFields& f, int section, bool speed) {
    const char* chosen = speed ? "PREFER_SPEED" : "PREFER_STABILITY";
    const char* other = speed ? "PREFER_STABILITY" : "PREFER_SPEED";
    f.general.push_back({chosen, DeferredStore::byte, 1});
    // Each current value is read before its own store is added, so the new entry repeats what was
    // in force. If STAGGER was switched on as an immediate setting, 1 is written here as a
    // deferred store.
    for (const char* w : {other, "REMATRIX", "STAGGER", "NRUPFIT"})
        f.general.push_back({w, DeferredStore::byte, setting(f, w, 0)});
    f.general.push_back({"STEP_CONTROL", DeferredStore::word, setting(f, "STEP_CONTROL", 1)});
    if (section != 1) return;
    // One number drives the whole group: for speed s is 0, giving PREFER_SPEED 1, the other flags
    // 0 and STEP_CONTROL 1; for stability s is 1, giving PREFER_SPEED 0, the other flags 1 and
    // STEP_CONTROL 3.
    double s = speed ? 0 : 1;
    f.select.push_back({"PREFER_SPEED", DeferredStore::byte, 1 - s});
    f.select.push_back({"PREFER_STABILITY", DeferredStore::byte, s});
    for (const char* w : {"REMATRIX", "STAGGER", "NRUPFIT"})
        f.select.push_back({w, DeferredStore::byte, s});
    f.select.push_back({"STEP_CONTROL", DeferredStore::word, speed ? 1.0 : 3.0});
}

} // namespace

int SelectorFields::debug_flag(const char* name, int stage) const {
    // Names and levels are parallel vectors, so a request must add to both. The newest match wins,
    // even over a more specific one: after a request for stage 2 at level 3 and then one for stage
    // 0 at level 1, asking for stage 2 gives 1.
    for (size_t i = debug_names.size(); i-- > 0;)
        if (debug_names[i] == name &&
            (debug_levels[i].first == 0 || debug_levels[i].first == stage))
            return debug_levels[i].second;
    return 0;
}

// A mismatch changes nothing and returns false, so callers can run through a list of words and
// stop at the first match. Any nonzero value is stored as 1.
bool Switches::set_flag(SelectorFields& f, int section, const char* name, const char* word,
                        double value) {
    if (std::strcmp(name, word) != 0) return false;
    record(f, section, {word, DeferredStore::byte, value != 0 ? 1.0 : 0.0});
    return true;
}

// Same matching contract as set_flag, but the code is kept as it is and marked as word width. A
// double holds every int of the supported platforms' 32 bits exactly, so nothing is lost on the
// way.
bool Switches::set_choice(SelectorFields& f, int section, const char* name, const char* word,
                          int code) {
    if (std::strcmp(name, word) != 0) return false;
    record(f, section, {word, DeferredStore::word, (double)code});
    return true;
}

// Same matching contract again, with the value stored unrounded at real width.
bool Switches::set_number(SelectorFields& f, int section, const char* name, const char* word,
                          double value) {
    if (std::strcmp(name, word) != 0) return false;
    record(f, section, {word, DeferredStore::real, value});
    return true;
}

namespace {

// Settings of the vocabulary that nothing in the program reads: the script is told,
// at the item, rather than the setting being dropped without a word.
const char* const unread_settings[] = {"BULGEMIN",      "CONTROL2",           "DBMERGE",
                                       "DEADSHARE",     "EXPORTGRID",         "HISTORYLIMIT",
                                       "HISTORY_LIMIT", "INDIVIDUAL_DIDCELL", "NONSYMMETRIC",
                                       "REBORDER",      "REMATRIX",           "STATUS_WINDOW",
                                       "TGROWTH"};

// A warning at the item: its line and column, then the text.
void warn_at(const PDEValue& item, const char* title, const std::string& text) {
    // Two ints take at most 11 characters each and the fixed text 12, so the prefix needs at most
    // 34 characters and its terminator.
    char at[64];
    std::snprintf(at, sizeof at, "Line %d Col %d: ", item.position.start_line,
                  item.position.start_column);
    // The joined string is a temporary: its pointer is good only until this call returns.
    warning_message(title, (at + text).c_str());
}

// Compares the name as the script spelled it, before aliases are folded, which is why both
// spellings of the history limit are listed. It only warns; the caller goes on to process the
// item.
void tell_unread(const PDEValue& item, const char* n) {
    for (const char* w : unread_settings)
        if (!std::strcmp(n, w)) {
            warn_at(item, "SELECT",
                    std::string("SELECT ") + n +
                        " has no effect: nothing in this program reads it");
            return;
        }
}

} // namespace

// Each deferred match returns at once, so a name reaches the immediate settings below only if no
// deferred group claimed it. The order of the tests matters for names that appear in both places.
void Switches::select_flags(SelectorFields& f, int section, const PDEValue& item, int value,
                            bool* stage_grid) {
    TRACE_FN("Switches::select_flags");
    const char* n = item_name(item);
    if (section == 2) {
        warn_at(item, "INITIAL SELECT",
                std::string(n) + " is ignored in INITIAL SELECT, which takes the valued solver "
                                 "settings of the initial equations only");
        return;
    }
    tell_unread(item, n);
    for (const char* w : {"NONLINEAR", "NONSYMMETRIC", "NRUPFIT", "REMATRIX", "RENORMALIZE",
                          "UPWIND", "SYMMETRIZE"})
        if (set_flag(f, section, n, w, value)) return;
    // Only the OFF form of PRECONDITION is taken, as code 0, the same as NOPRECON. With a nonzero
    // value the name matches nothing below and ends at the undefined-selector error.
    if (value == 0 && set_choice(f, section, n, "PRECONDITION", 0)) return;
    // The preconditioner choices share one setting.
    static const Choice precon[] = {{"NOPRECON", 0},   {"ILUPRECON", 4}, {"ATAPRECON", 2},
                                    {"BIPRECON", 3},   {"DIPRECON", 1},  {"BLUPRECON", 5},
                                    {"BLOCKPRECON", 6}};
    for (const Choice& c : precon)
        if (std::strcmp(n, c.word) == 0) {
            record(f, section, {"PRECONDITION", DeferredStore::word, (double)c.code});
            return;
        }
    if (std::strcmp(n, "ICCG") == 0) {
        // ICCG shares codes with the table above: on gives 4, as ILUPRECON does, and off gives 3,
        // as BIPRECON does.
        record(f, section, {"PRECONDITION", DeferredStore::word, value ? 4.0 : 3.0});
        return;
    }
    if (set_flag(f, section, n, "DIRECT", value) || set_flag(f, section, n, "MKL", value)) return;
    if (std::strcmp(n, "PREFER_SPEED") == 0 || std::strcmp(n, "PREFER_STABILITY") == 0) {
        prefer(f, section, std::strcmp(n, "PREFER_SPEED") == 0);
        return;
    }
    static const Choice error_kind[] = {{"LINEAR_ERROR", 1}, {"CURVATURE_ERROR", 2}};
    static const Choice start[] = {{"CG_COPY", 0}, {"CG_RANDOM", 1}, {"CG_ONE", 2}};
    static const Choice method[] = {{"FGMRES", 6},   {"LANCZOS", 1},    {"LANCZOS2", 2},
                                    {"ORTHOMIN", 0}, {"VANDENBERG", 3}, {"BICGSTAB", 4},
                                    {"QMRCGSTAB", 5}};
    // The choice tables differ in length and decay to pointers here, so each count must be kept
    // equal to the length of its table. The words of a group write one target, so the latest
    // choice replaces the earlier ones on replay.
    struct Group {
        const char* target;
        const Choice* choices;
        size_t count;
    } groups[] = {
        {"ERROR_ESTIMATE", error_kind, 2}, {"CG_START", start, 3}, {"ITERATIVE_METHOD", method, 7}};
    for (const Group& g : groups)
        for (size_t i = 0; i < g.count; ++i)
            if (std::strcmp(n, g.choices[i].word) == 0) {
                record(f, section, {g.target, DeferredStore::word, (double)g.choices[i].code});
                return;
            }
    // From here on the section no longer matters: what follows writes immediate settings. Testing
    // the vocabulary earlier would reject deferred names such as DIRECT, which are not in the
    // list.
    if (!in(immediate_flags, n)) script_error(&item.position, "Undefined SELECTOR");
    double v = value ? 1 : 0;
    if (!std::strcmp(n, "NOMINMAX"))
        f.settings["NOMINMAX"] = 1 - v;
    else if (!std::strcmp(n, "CUBIC"))
        f.settings["ORDER"] = 3;
    else if (!std::strcmp(n, "QUADRATIC"))
        f.settings["ORDER"] = 2;
    else if (!std::strcmp(n, "SIMPLEX"))
        f.settings["ORDER"] = 1;
    else if (!std::strcmp(n, "MONO") || !std::strcmp(n, "GRAY"))
        f.settings["COLOR_MODE"] = 1;
    else if (!std::strcmp(n, "BLACK"))
        f.settings["COLOR_MODE"] = value ? 2 : 0;
    else if (!std::strcmp(n, "KEEPDB"))
        f.settings["KEEPDB"] = 1;
    else if (!std::strcmp(n, "STAGEGRID")) {
        // The caller may pass null when it does not need the flag; the setting is written either
        // way.
        if (stage_grid) *stage_grid = value != 0;
        f.settings["STAGEGRID"] = v;
    } else if (!std::strcmp(n, "BOLD") || !std::strcmp(n, "ITALIC")) {
        // Bold is bit 2 and italic bit 1 of one style number. BOLD followed by ITALIC gives 3, and
        // ITALIC OFF then gives 3 & ~1 = 2, leaving bold in place.
        int mask = n[0] == 'B' ? 2 : 1;
        int style = (int)setting(f, "FONT_STYLE", 0);
        f.settings["FONT_STYLE"] = value ? (style | mask) : (style & ~mask);
    } else if (!std::strcmp(n, "SERIF") || !std::strcmp(n, "SANSERIF")) {
        // The second letter tells the two names apart: SERIF stores 1 and SANSERIF stores 0.
        f.settings["FONT_FAMILY"] = n[0] == 'S' && n[1] == 'E' ? 1 : 0;
    } else if (!std::strcmp(n, "BUSYMON") || !std::strcmp(n, "BUSYMONITOR")) {
        f.settings["BUSYMON"] = v;
    } else if (!std::strcmp(n, "EQUILIBRATE")) {
        f.settings["EQUILIBRATE"] = v;
        f.settings["SCALING"] = -11;
    } else if (!std::strcmp(n, "FEATUREPLOT")) {
        // The setting holds a colour, so 0 means drawn and 255 means not drawn; it must not be
        // read as an on/off flag.
        f.settings["FEATUREPLOT"] = value ? default_feature_plot : 255;
    } else if (!std::strcmp(n, "PAINTMATERIALS") || !std::strcmp(n, "PAINTREGIONS")) {
        // The names are opposites sharing one setting, told apart by the letter after PAINT.
        // PAINTREGIONS ON stores 1, and PAINTMATERIALS ON stores 0.
        f.settings["PAINTREGIONS"] = n[5] == 'R' ? v : 1 - v;
    } else if (!std::strcmp(n, "REGRID")) {
        f.settings["REGRID"] = v;
        // Switching regridding off also sets the initial grid limit to 0. A later INITGRIDLIMIT =
        // value replaces that 0, so the order of the items matters.
        if (!value) f.settings["INITGRIDLIMIT"] = 0;
    } else if (!std::strcmp(n, "SCALING")) {
        f.settings["SCALING"] = value ? default_scaling : 0;
    } else if (!std::strcmp(n, "SPECTRAL_COLORS") || !std::strcmp(n, "THERMAL_COLORS")) {
        // Another opposite pair: SPECTRAL_COLORS ON stores 0 under THERMAL_COLORS, and
        // SPECTRAL_COLORS OFF stores 1.
        f.settings["THERMAL_COLORS"] = n[0] == 'T' ? v : 1 - v;
    } else if (!std::strcmp(n, "CHECK_SS") || !std::strcmp(n, "SS_TIMECHECK")) {
        f.settings["CHECK_SS"] = v;
    } else if (!std::strcmp(n, "ZCURVATURE")) {
        f.settings["ZCURVATURE"] = v;
    } else if (!std::strncmp(n, "DEFAULT_", 8)) {
        // The codes agree with those of the ITERATIVE_METHOD words above and must stay in step
        // with them. A DEFAULT_ name added to the vocabulary but not to this table would be
        // accepted and store nothing.
        static const Choice methods[] = {{"DEFAULT_LANCZOS", 1},
                                         {"DEFAULT_LANCZOS2", 2},
                                         {"DEFAULT_BICGSTAB", 4},
                                         {"DEFAULT_QMRCGSTAB", 5}};
        for (const Choice& c : methods)
            if (!std::strcmp(n, c.word)) f.settings["DEFAULT_METHOD"] = c.code;
    } else {
        f.settings[n] = v;
    }
}

// Deferred names are tried first, then the vocabulary is checked, then names with special
// handling. The optional arguments may be left out: a length of 0 skips the stage check, and a
// null pointer skips the time-range flag.
void Switches::selectvalue(SelectorFields& f, int section, const PDEValue& item, double value,
                           int staged_min_length, bool* time_range_given) {
    TRACE_FN("Switches::selectvalue");
    if (!item.symbol && item.text.empty()) Exec_Error("BAD SELECT ITEM");
    const char* n = item_name(item);
    tell_unread(item, n);
    // Both spellings must end in one target name, or setting() and the replay would see two
    // separate controls.
    if (!std::strcmp(n, "DIRECT_LIMIT")) n = "DIRECTLIMIT";
    // These controls are whole numbers: NEWTON = 2.7 is stored as 2 with word width.
    for (const char* w : {"DIRECTLIMIT", "DIRECT_BLIMIT", "NEWTON", "LINUPDATE"})
        if (set_choice(f, section, n, w, to_int(value))) return;
    for (const char* w : {"CHANGECLAMP", "CHANGELIM", "NRMINSTEP", "NRSLOPE"})
        if (set_number(f, section, n, w, value)) return;
    // INITIAL SELECT accepts just the names of the two loops above, so this test has to follow
    // them and come before any immediate setting is written.
    if (section == 2) script_error(&item.position, "Undefined Selector: %s\n", n);
    // Tested ahead of the vocabulary because TCENTER is in neither list and would otherwise get
    // the general undefined message.
    if (!std::strcmp(n, "TCENTER"))
        script_error(&item.position,
                     "TCENTER is no longer supported\nYour problem should run stably without it.");
    bool integer = in(integer_items, n);
    if (!integer && !in(real_items, n)) script_error(&item.position, "Undefined Selector: %s\n", n);
    if (!std::strcmp(n, "CELLLIMIT") || !std::strcmp(n, "CELL_LIMIT")) {
        // The cell limit can only be lowered.
        auto it = f.settings.find("CELLLIMIT");
        // The first request is taken as it is. After that the smaller value stays: 5000 followed
        // by 8000 leaves 5000, and 3000 then lowers it to 3000.
        double v = to_int(value);
        f.settings["CELLLIMIT"] = it == f.settings.end() ? v : std::min(it->second, v);
        return;
    }
    if (!std::strcmp(n, "ARCBREAK") && value <= 0)
        script_error(&item.position, "ARCBREAK must be positive, not %g", value);
    if (!std::strcmp(n, "FONT")) {
        // Scripts count fonts from 1 and the setting counts from 0, so FONT = 1 stores 0.
        f.settings["FONT"] = to_int(value) - 1;
        return;
    }
    if (!std::strcmp(n, "BANDLU")) {
        // Zero or a negative value leaves everything as it was. A value below 2 works as a plain
        // switch and gives a bandwidth of 10, while 12 gives 12. Code 5 is the one BLUPRECON uses,
        // written here as an immediate setting.
        if (value > 0) {
            f.settings["PRECONDITION"] = 5;
            f.settings["BANDWIDTH"] = value < 2 ? 10 : to_int(value);
        }
        return;
    }
    if (!std::strcmp(n, "BLOCKPRECON")) {
        // Code 6 matches the BLOCKPRECON flag; the value adds the block size, which the flag form
        // does not set.
        f.settings["PRECONDITION"] = 6;
        f.settings["BLOCKSIZE"] = to_int(value);
        return;
    }
    int iv = to_int(value);
    if (!std::strcmp(n, "HISTORY_LIMIT")) n = "HISTORYLIMIT";
    if (!std::strcmp(n, "MODES")) {
        f.settings["MODES"] = iv;
        // The mode count also decides whether this is an eigenvalue problem: MODES = 4 stores 4
        // and 1, and MODES = 0 stores 0 and 0.
        f.settings["EIGENVALUE"] = value > 0;
    } else if (!std::strcmp(n, "NOFEATUREPLOT")) {
        f.settings["FEATUREPLOT"] = 255;
    } else if (!std::strcmp(n, "SCALING")) {
        f.settings["SCALING"] = iv;
        // SCALING = -11 leaves the same two settings as EQUILIBRATE ON. The sign is tested on the
        // untruncated value.
        if (value < 0) f.settings["EQUILIBRATE"] = 1;
    } else if (!std::strcmp(n, "STAGES")) {
        // A stage count may not exceed the shortest staged list: with a length of 3, STAGES = 3
        // passes and STAGES = 4 is an error.
        if (staged_min_length > 0 && staged_min_length < iv)
            script_error(&item.position, "STAGE count conflicts with earlier definition");
        f.settings["STAGES"] = iv;
    } else if (!std::strcmp(n, "RELAX2") || !std::strcmp(n, "RELAX3")) {
        // The pass count needs its own key, since the flag form of the same name stores its 0 or 1
        // under RELAX2 or RELAX3.
        f.settings[std::string(n) + "_PASSES"] = iv;
    } else if (!std::strcmp(n, "CELLSCALE")) {
        f.settings["CELLSCALE"] = value;
        f.settings["CELLSCALE_GIVEN"] = 1;
    } else if (!std::strcmp(n, "ENDTIME")) {
        f.settings["ENDTIME"] = value;
        if (time_range_given) *time_range_given = true;
    } else if (!std::strcmp(n, "FIXDT")) {
        // The value is a time step and is filed as DELTAT; FIXDT itself keeps only the on/off
        // meaning it has in the flag form.
        f.settings["DELTAT"] = value;
        f.settings["FIXDT"] = 1;
    } else if (!std::strcmp(n, "MERGEDIST")) {
        // Writes the common distance and all three axis distances. An XMERGEDIST given later
        // overrides its axis, but one given earlier is overwritten here.
        for (const char* w : {"MERGEDIST", "XMERGEDIST", "YMERGEDIST", "ZMERGEDIST"})
            f.settings[w] = value;
    } else if (!std::strcmp(n, "SMOOTHDIST")) {
        f.settings["SMOOTHDIST"] = value;
        // Giving a smoothing distance also switches the smoothing flag on, so a script need not
        // set both.
        f.settings["SMOOTHINIT"] = 1;
    } else if (!std::strcmp(n, "ZCURVATURE")) {
        f.settings["ZCURVATURE"] = value;
    } else {
        // NGRID = 10.7 is stored as 10, while a name from real_items keeps its fraction.
        f.settings[n] = integer ? iv : value;
    }
}

bool Switches::debug_switch(SelectorFields& f, const char* name, int level) {
    TRACE_FN("Switches::debug_switch");
    // The request is logged before the name is checked, so debug_flag can find names outside the
    // vocabulary too. Stage 0 makes it apply to whichever stage is asked for.
    f.debug_names.push_back(name);
    f.debug_levels.push_back({0, level});
    if (!in(debug_names, name)) return false;
    // These switches are plain on/off. DIVTRAP at level 5 is filed as 1 in debug_switches, while
    // debug_levels keeps the 5 logged above.
    for (const char* w : {"COMPRESS_HISTORY", "DIVTRAP", "FFLUSH", "FRONTVOLUME", "LINKCHECK",
                          "SPECIALTEST", "TREEADRESSES", "VOLERROR"})
        if (!std::strcmp(name, w)) level = level != 0;
    f.debug_switches[name] = level;
    // False covers both an unknown name and a known name other than PARSER, so it does not signal
    // an error.
    return !std::strcmp(name, "PARSER");
}

// A name that matches no branch is ignored without a message.
void Switches::print_item(SelectorFields& f, const char* name) {
    if (!std::strcmp(name, "MATRIX") || !std::strcmp(name, "MATRIX15")) {
        f.settings["PRINTMATRIX"] = 1;
        // The character after MATRIX is the terminator for the short name, giving 10 digits, and
        // '1' for MATRIX15, giving 16.
        f.settings["PRINTDIGITS"] = name[6] ? 16 : 10;
    } else if (!std::strcmp(name, "GRID") || !std::strcmp(name, "MESH")) {
        f.settings["PRINTMESH"] = 1;
    } else if (!std::strcmp(name, "DOMAIN")) {
        f.settings["PRINTDOMAIN"] = 1;
    }
}

/*
 * Runs one script parse for a problem and files its settings there. parse_script creates the
 * formulas, domain, symbol table, store and parser where the problem has none, refreshes the
 * store's fields, opens the script and runs the parser. Once the parser returns, land_selectors
 * moves what the store collected into the problem: plain settings go straight into fields through
 * name tables, while deferred stores become pairs of address and value in load lists. The stage
 * count is settled after that, because it depends on both the settings and the staged lists.
 */
#include "script/ParseStep.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "domain/Domain.h"
#include "domain/DomainSpec.h"
#include "analysis/Formulas.h"
#include "problem/EngineHooks.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/Platform.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"
#include "sparse/SolverControls.h"
#include "system/MasterMatrix.h"
#include "trees/IDRecord.h"
#include "trees/TreeNames.h"
#include "script/PDEParser.h"
#include "front/NodeFront.h"
#include "reader/PDEParserData.h"
#include "text/ParseError.h"

namespace {

// The problem's fields that SELECT and DEBUG settings of the same name reach.
template <class T> struct Field {
    // The name is matched exactly, case included. The member pointer fixes the field's type, so a
    // field entered in the table of another type does not compile.
    const char* name;
    T PDEData::*field;
};
using ByteField = Field<uint8_t>;
using IntField = Field<int32_t>;
using RealField = Field<double>;

// A field named like the setting.
#define F(n)                                                                                       \
    { #n, &PDEData::n }
// On/off settings: land_settings stores 1 for a nonzero value and 0 otherwise, so 5 lands as 1.
// Entries written out in braces have a setting name that differs from the field's name.
const ByteField byte_fields[] = {
    F(AUTOHIST),
    F(AUTOSTAGE),
    F(CDFDOUBLE),
    F(CSE),
    F(DBMERGE),
    F(AUTOTRANSFER),
    F(CHECK_DUP_REGIONS),
    F(CHECK_TABLES),
    F(CHECK_STEPERROR),
    F(CURVEALL),
    F(CURVEGRID),
    F(DODIVDIV),
    F(EXTRAPOLATE),
    F(FULLBMATRIX),
    F(DOFULLBORDER),
    F(GHOST_BOUNDARIES),
    F(NOMINMAX),
    F(DOMULMUL),
    F(DONTSIMPLIFY),
    F(DOPLOTTHREADS),
    F(POINTEQS),
    F(PROXIMITY),
    F(AUTOMESH),
    F(RELAX2),
    F(RELAX3),
    F(SMOOTHINIT),
    F(TMOVEJ),
    F(VTK_VECTORS),
    F(EQUILIBRATE),
    F(FIRSTPARTS),
    F(FIXDT),
    F(FORCE_RGG),
    F(FULLTREES),
    F(GROUPLOAD),
    F(HARDMONITOR),
    F(INDIVIDUAL_DIDCELL),
    F(MATRIXLABELS),
    F(CELLMERGE),
    F(MERGECONTOURS),
    F(MOVEJAC),
    F(MOVING),
    F(NOTAGS),
    F(NOTIFY_DONE),
    F(NOTIPS),
    F(ONEINIT),
    F(PAINTED),
    F(PAINTGRID),
    F(PAUSEPLOTS),
    F(PLOTINTEGRATE),
    F(PREPLOT),
    F(PRINTMERGE),
    F(REBORDER),
    F(REFINEOBJ),
    F(REGULAR_MESH),
    F(REINITIALIZE),
    F(REJECT_FACELINK),
    F(REPORT_DISCONTINUITIES),
    F(SCALERANGE),
    F(SHEETLINKS),
    F(STAGEGRID),
    F(STAGGER),
    F(STARTUPREGRID),
    F(SURFTAGS),
    F(TRIGINIT),
    F(TUNNELOBJ),
    F(BUSYMON),
    F(THERMAL_COLORS),
    F(CHECK_SS),
    F(KEEPDB),
    F(NONLINEAR),
    F(NONSYMMETRIC),
    F(UPWIND),
    F(RENORMALIZE),
    F(PREFER_SPEED),
    F(PREFER_STABILITY),
    F(NRUPFIT),
    F(REMATRIX),
    F(DIRECT),
    F(MKL),
    F(RECONNECT),
    F(SYMMETRIZE),
    {"EIGENVALUE", &PDEData::eigenvalue},
    {"CELLSCALE_GIVEN", &PDEData::CELLSCALE_given},
    {"PRINTMATRIX", &PDEData::print_matrix},
};
// Values for these fields pass through whole(), so a fraction is cut off and a value outside the
// 32-bit range lands as 0.
const IntField int_fields[] = {
    F(ORDER),
    F(INITGRIDLIMIT),
    F(GRIDLIMIT),
    F(NGRID),
    F(NGRIDX),
    F(NGRIDY),
    F(NGRIDZ),
    F(MODES),
    F(ENORM),
    F(HISTORYLIMIT),
    F(DIGITS),
    F(REGRID),
    F(FONT),
    F(SUBSPACE),
    F(ITERATE),
    F(EIGITERATE),
    F(TORDER),
    F(SCALING),
    F(LINUPDATE),
    F(NEWTON),
    F(RESOLVETYPE),
    F(CONTOURGRID),
    F(SURFACEGRID),
    F(VECTORGRID),
    F(ELEVATIONGRID),
    F(EXPORTGRID),
    F(CDFGRID),
    F(CONTOURS),
    F(LOGLIMIT),
    F(STATUS_WINDOW),
    F(DIRECT_BLIMIT),
    {"DIRECTLIMIT", &PDEData::DIRECT_LIMIT},
    {"CELLLIMIT", &PDEData::CELL_LIMIT},
    {"COLOR_MODE", &PDEData::gray_code},
    {"FONT_STYLE", &PDEData::italic},
    {"RELAX2_PASSES", &PDEData::relax2_passes},
    {"RELAX3_PASSES", &PDEData::relax3_passes},
    {"ERROR_ESTIMATE", &PDEData::error_kind},
    {"STEP_CONTROL", &PDEData::step_preference},
    {"PRINTDIGITS", &PDEData::print_digits},
};
// These fields take the setting's value unchanged, without a range test.
const RealField real_fields[] = {
    F(ACTIVEDT),         F(ARCBREAK),        F(AREAWEIGHT),   F(OPTERRLIM),   F(VOLCHANGE),
    F(SKEWCHANGE),       F(STARTTIME),       F(ENDTIME),      F(DELTAT),      F(XMERGEDIST),
    F(YMERGEDIST),       F(ZMERGEDIST),      F(FUZZDIST),     F(DTCUTLIMIT),  F(MERGEDIST),
    F(GROWDT),           F(CUTDT),           F(GROW2D),       F(GROW3D),      F(RESTART_DTCUT),
    F(RECONNECT_PASSES), F(BEND_FRACTION),   F(SMOOTHDIST),   F(SIDEFACTOR),  F(ZCURVATURE),
    F(ERROR_WEIGHT),     F(ERROR_THRESHOLD), F(GRIDARC),      F(ASPECT),      F(MIN_FEATURE),
    F(HISTORY_WINDOW),   F(DEADSHARE),       F(BULGEMIN),     F(SPLITBULGE),  F(BULGESCALE),
    F(SPCUTOFF),         F(OVERSHOOT),       F(UPFACTOR),     F(MERGERR),     F(DEGRADECG),
    F(TPOWER),           F(CELLSCALE),       F(CONTROL2),     F(TGROWTH),     F(OVERSPLIT),
    F(DEADTIME),         F(PENWIDTH),        F(CHANGELIM),    F(CHANGECLAMP), F(NRSLOPE),
    F(NRMINSTEP),        F(INSERTTRIGGER),   F(PURGETRIGGER), F(SWAPTRIGGER), F(SPLITTRIGGER),
};
#undef F

// The DEBUG switches the problem keeps (the others are program-wide).
const ByteField debug_fields[] = {
    {"BCS", &PDEData::BCS},
    {"BUILDEQ", &PDEData::BUILDEQ},
    {"COUPLING", &PDEData::COUPLING},
    {"EXTRA", &PDEData::EXTRA},
    {"FAILMODES", &PDEData::FAILMODES},
    {"FEAT", &PDEData::FEAT},
    {"HISTORY", &PDEData::HISTORY},
    {"IMPORTER", &PDEData::IMPORTER},
    {"INIT", &PDEData::INIT},
    {"LAYERS", &PDEData::LAYERS},
    {"LOADING", &PDEData::LOADING},
    {"MAP", &PDEData::MAP},
    {"MEASURE", &PDEData::MEASURE},
    {"MODES", &PDEData::DB_MODES},
    {"MOVING", &PDEData::DB_MOVING},
    {"MXCOND", &PDEData::MXCOND},
    {"MXMODES", &PDEData::MXMODES},
    {"PERIODICS", &PDEData::PERIODICS},
    {"READ", &PDEData::READ},
    {"RESIDUAL", &PDEData::RESIDUAL},
    {"RESOLVER", &PDEData::RESOLVER},
    {"SIDEWALLS", &PDEData::SIDEWALLS},
    {"SOLVE", &PDEData::SOLVE},
    {"TIMEDEP", &PDEData::TIMEDEP},
    {"UPWIND", &PDEData::DB_UPWIND},
    {"VARWISE", &PDEData::VARWISE},
    {"COMPRESS_HISTORY", &PDEData::COMPRESS_HISTORY},
    {"CSE", &PDEData::CSE},
    {"VOLERROR", &PDEData::VOLERROR},
    {"DIVTRAP", &PDEData::DIVTRAP},
    {"MATRICES", &PDEData::MATRICES},
    {"MMX", &PDEData::MATRICES},
};

// A setting's value as a 32-bit integer: truncated, the range tested before the
// conversion (out of range or a NaN: 0).
int32_t whole(double v) {
    // Converting an out-of-range double to an integer is undefined in C++, hence the test first. A
    // NaN fails the comparison and gives 0. For example, -3.7 gives -3 and 3e9 gives 0; the limit
    // 2147483647 itself also gives 0, since the comparison is strict.
    return std::fabs(v) < 2147483647.0 ? (int32_t)v : 0;
}

// The array length is deduced from the argument, so a table can grow without a count to maintain.
// The search is linear and the first match wins; null means that the table lacks the name.
template <class F, size_t N> const F* find(const F (&table)[N], const std::string& name) {
    for (const F& f : table)
        if (name == f.name) return &f;
    return nullptr;
}

// Where a deferred store of the named setting writes: its address and load kind
// (0 one byte, 2 four bytes, 4 eight bytes); null for a setting the problem lacks.
void* deferred_target(PDEData& pd, const std::string& name, int& kind) {
    // The solver's names are tested before the tables because DIRECT, MKL, DIRECTLIMIT and
    // DIRECT_BLIMIT stand in both. A deferred store of these reaches solver_controls[0], while
    // land_settings writes the problem's own field of that name.
    SolverControls& sc = pd.solver_controls[0];
    // The comma expression sets kind first and then yields the address, so both results leave in
    // one statement.
    if (name == "PRECONDITION") return kind = 2, &sc.precon;
    if (name == "ITERATIVE_METHOD") return kind = 2, &sc.method;
    if (name == "CG_START") return kind = 2, &sc.shadow;
    if (name == "DIRECT_LIMIT" || name == "DIRECTLIMIT") return kind = 2, &sc.direct_limit;
    if (name == "DIRECT_BLIMIT") return kind = 2, &sc.direct_blimit;
    if (name == "DIRECT") return kind = 0, &sc.direct;
    if (name == "MKL") return kind = 0, &sc.mkl;
    if (const ByteField* f = find(byte_fields, name)) return kind = 0, &(pd.*(f->field));
    if (const IntField* f = find(int_fields, name)) return kind = 2, &(pd.*(f->field));
    if (const RealField* f = find(real_fields, name)) return kind = 4, &(pd.*(f->field));
    return nullptr;
}

// The list receives raw addresses inside pd, so it is valid only while pd stays alive at the same
// place. The value is converted here, when the list is filled, and not when the store is carried
// out.
void fill(LoadVector& list, const std::vector<DeferredStore>& stores, PDEData& pd) {
    for (const DeferredStore& s : stores) {
        int kind = 0;
        void* target = deferred_target(pd, s.target, kind);
        if (!target) {
            std::string text = "The SELECT setting " + s.target + " has no place in the problem";
            Exec_Error(text.c_str());
        }
        // kind must agree with the size of the field behind target: a wrong kind would write too
        // many or too few bytes. One-byte fields get 0 or 1, as in land_settings.
        if (kind == 0)
            list.push_char(target, (char)(s.value != 0));
        else if (kind == 2)
            list.push_int(target, whole(s.value));
        else
            list.push_double(target, s.value);
    }
}

std::string folder_of(const PDEData& pd) {
    std::string f = pd.folder.c_str();
    // An empty folder stays empty; adding a slash to it would turn a relative path into one from
    // the root. For example, "a/b" becomes "a/b/".
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
}

} // namespace

// A null node gives 0. The cast is unchecked, so the node must really be an IDRecord.
int ScriptParse::symbol_number(const SymNode* node) {
    return node ? static_cast<const IDRecord*>(node)->number : 0;
}

void ScriptParse::land_settings(const SelectorFields& f, PDEData& pd) {
    TRACE_FN("ScriptParse::land_settings");
    // A name found in none of the three tables is passed over without a message here, since
    // several settings are handled by name further down.
    for (const auto& [name, value] : f.settings) {
        if (const ByteField* b = find(byte_fields, name))
            pd.*(b->field) = (uint8_t)(value != 0);
        else if (const IntField* i = find(int_fields, name))
            pd.*(i->field) = whole(value);
        else if (const RealField* r = find(real_fields, name))
            pd.*(r->field) = value;
    }
    // Leaves v untouched and returns false when the script did not give the setting, so each field
    // below keeps its earlier value unless it was named.
    auto has = [&](const char* n, double& v) {
        auto it = f.settings.find(n);
        if (it == f.settings.end()) return false;
        v = it->second;
        return true;
    };
    double v = 0;
    // The field has the opposite sense of the setting: PAINTREGIONS 1 stores 0 in PAINTMATERIALS,
    // and 0 stores 1.
    if (has("PAINTREGIONS", v)) pd.PAINTMATERIALS = (uint8_t)(v == 0);
    if (has("THERMAL_COLORS", v)) pd.SPECTRAL_COLORS = (uint8_t)(v == 0);
    if (has("FEATUREPLOT", v)) pd.FEATUREPLOT = (int16_t)whole(v);
    if (has("PRECONDITION", v)) pd.solver_controls[0].precon = whole(v);
    if (has("BANDWIDTH", v)) pd.solver_controls[0].band_width = whole(v);
    if (has("BLOCKSIZE", v)) pd.solver_controls[0].block_size = whole(v);
    // Some targets from here on, such as this one, global_data and front_settings, lie outside pd,
    // so a setting written there is not confined to this problem.
    if (has("FALLBACK", v)) fallback_setting = v != 0;
    if (has("DEFAULT_METHOD", v)) sparse_fallback_method = whole(v);
    if (has("STAGES", v)) pd.STAGES = whole(v);
    if (has("SPLITNEST", v)) global_data.split_nest = whole(v);
    // The count is taken only when the problem has a job and the value is at least 1; otherwise
    // the job keeps its worker count.
    if (has("THREADS", v) && pd.job && v >= 1) pd.job->worker_count = whole(v);
    if (has("FEATURE_INDUCTION", v) && pd.domain) pd.domain->feature_induction = whole(v);
    if (has("ALIGN_MESH", v))
        if (DomainSpec* spec = as_spec(pd.domain_description)) spec->align_all = v != 0;
    if (has("PRINTMESH", v)) pd.print_mesh = 1;
    if (has("PRINTDOMAIN", v)) pd.print_domain = 1;
    if (has("FRONTCOMPRESS", v)) front_settings.compress = v != 0;
    if (has("EXCLUDERANGE", v)) front_settings.exclude_range = v;
    // Runs after the table loop, so FONT_FAMILY overrides a FONT setting given in the same script.
    if (has("FONT_FAMILY", v)) pd.FONT = whole(v);
    if (has("COORD_SUFFIX", v)) TreePrintSwitches::coord_suffix = v != 0;
    if (has("PLOTARCS", v)) global_data.plot_arcs = v != 0;
    if (has("MINTHREAD", v)) global_data.min_thread = whole(v);
    if (has("RDEBUG", v)) global_data.rdebug = whole(v);
    if (has("TRACKCELL", v)) pd.TRACKCELL = whole(v);
    if (has("RANDOM_SEED", v)) {
        // The same seed starts the same random values (eigenmode start vectors,
        // RANDOM()) in every run.
        pd.random_seed_given = 1;
        // A negative seed wraps to unsigned: -1 becomes 4294967295. It goes through whole(), so
        // seeds beyond the 32-bit signed range all become 0.
        pd.random_seed = (uint32_t)whole(v);
        if (pd.job) pd.job->random.seed(pd.random_seed);
    }
    if (!f.font_name.empty()) pd.namedfont(f.font_name.c_str());
    // An empty alias means that the coordinate keeps its present name.
    for (int i = 0; i < 4; ++i)
        if (!f.aliases[i].empty()) pd.coordinate_names[i].set(f.aliases[i].c_str());
}

void ScriptParse::land_selectors(const SelectorFields& f, PDEData& pd) {
    TRACE_FN("ScriptParse::land_selectors");
    land_settings(f, pd);
    fill(pd.deferred_general, f.general, pd);
    fill(pd.deferred_first, f.select, pd);
    fill(pd.deferred_second, f.initial_select, pd);
    // The three debug lists run in parallel: entry i of each belongs to the same item, so they
    // must be extended together.
    for (size_t i = 0; i < f.debug_names.size(); ++i) {
        pd.debug_names.append(f.debug_names[i].c_str());
        pd.debug_cycles.push(f.debug_levels[i].first);
        pd.debug_values.push(f.debug_levels[i].second);
    }
    // Unlike the on/off settings, a switch keeps its level, so 3 stays 3. This runs after
    // land_settings, so a DEBUG level for CSE replaces the SELECT value in the same field.
    for (const auto& [name, level] : f.debug_switches)
        if (const ByteField* b = find(debug_fields, name)) pd.*(b->field) = (uint8_t)level;
}

void ScriptParse::copy_debug_switches(const PDEData& from, PDEData& to) {
    to.debug_names.copy(from.debug_names);
    to.debug_cycles.copy(from.debug_cycles);
    to.debug_values.copy(from.debug_values);
    // Walks the same table that land_selectors uses, so a switch added there is copied too.
    for (const ByteField& b : debug_fields)
        to.*(b.field) = from.*(b.field);
}

void ScriptParse::parse_script(PDEData& pd) {
    TRACE_FN("Control::parse_file");
    // Each object is made only when absent, so a later parse of the same problem reuses its
    // formulas, domain, store and parser.
    if (!pd.formulas) pd.formulas = make_owned(new Formulas(pd.handle));
    if (!pd.domain) {
        pd.domain = make_owned<Domain>(new DomainSpec(&pd, pd.name.c_str()));
        pd.domain_description = pd.domain.get();
        pd.domain->feature_induction = 5; // the run's preset
    }
    if (!pd.parse_store) {
        auto problem = std::make_unique<ParseProblem>();
        pd.builtins = make_owned(new PDESymTable());
        // The store takes plain pointers to the problem description, the scopes and the built-in
        // table, so pd must keep the last two alive. Moving the description into the store
        // afterwards does not change its address.
        auto* store = new PDEParserData(problem.get(), &pd.symbols, pd.builtins.get());
        store->own(std::move(problem));
        pd.parse_store = make_owned(store);
        pd.parser = make_owned(new PDEParser(store));
    }
    PDEParserData& d = *pd.parse_store;
    ParseProblem& p = *d.problem;
    // The description and the store's links are refreshed on every call, because a reused store
    // would otherwise still hold the values of the previous stage or thread.
    p.folder = folder_of(pd);
    p.script_name = pd.name.c_str();
    p.stage = pd.stage;
    p.interactive = ui_services().pages_stay();
    if (engine_hooks.ask_number && !p.ask_number)
        p.ask_number = [&pd](const char* title, const char* prompt, double value) {
            return engine_hooks.ask_number(pd, title, prompt, value);
        };
    p.consolidate_output = global_data.config && global_data.config->consolidate_output;
    d.thread = pd.thread_number;
    d.pde = &pd;
    d.formulas = pd.formulas.get();
    d.domain = pd.domain.get();
    d.formulas->modifier_context.stage = pd.stage;
    d.eof_check = true;
    const char* path = pd.job ? pd.job->script_path.c_str() : "";
    if (!d.initialize(path)) {
        std::string text = std::string("Can't Open File: ") + path;
        Parse_Error(TextLoc(), text.c_str());
    }
    try {
        // Traps masked: the reader tests the flags after each statement instead, so
        // an overflow stops the script at its statement.
        FPTrapMask quiet;
        pd.parser->parse();
    } catch (...) {
        // The trap mask has already been lifted here, since unwinding leaves the try block first.
        // The exception then goes on to the caller, and no settings are landed.
        d.drop_unadopted(); // the problem's scopes keep only the records they own
        throw;
    }
    // Set before land_selectors, so an explicit STAGEGRID setting in the script still has the last
    // word.
    if (p.stage_grid) pd.STAGEGRID = 1;
    land_selectors(d.selectors, pd);
    // An explicit STAGES wins, even when it is 0, because only its presence is tested. Without it
    // the shortest staged list decides: lists of 4 and 3 values give 3 stages.
    if (!d.selectors.settings.count("STAGES") && d.staged_min_length > 0)
        pd.STAGES = d.staged_min_length;
    // A staged time run: each stage starts again from the initial values, and its
    // histories go on over the stages.
    if (pd.time_dependent && pd.STAGES > 0) pd.staged_histories = 1;
}

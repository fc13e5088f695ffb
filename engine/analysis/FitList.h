// The problem's fit and integral records: the list the parser shares records
// through, staleness and revalidation, the time-step update, and the kinds that
// need no integration (point value, running and global extremes, boundary position).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "containers/BitVector.h"
#include "containers/DPoint.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "containers/NVector.h"
#include "trees/Tree.h"
#include "trees/TreeVector.h"
#include "text/TextFile.h"

// What validation reads of the problem and of its evaluator.
class FitRecord;

class FitContext {
public:
    virtual ~FitContext();
    virtual int dimension() const = 0;
    virtual double time() const = 0;
    // Value of a tree at the evaluator's current state and position.
    virtual double eval(const Tree* tree) = 0;
    // The cell holding the point (tolerance 0.01, nearest cell allowed): its number, negated
    // when the point lies outside and the nearest cell was taken (then min_local is the
    // smallest local coordinate of the point in it); 0 when there is no cell at all.
    virtual int find_cell(const DPoint3& point, double& min_local) = 0;
    // Moves the evaluator to the point in the cell.
    virtual void set_position(const DPoint3& point, int cell) = 0;
    virtual int cell_region(int cell) const = 0;

    // The mesh sweeps of global extremes and boundary positions.  A context without a mesh
    // keeps these defaults, which report that the mesh is missing.
    // Highest cell number, and whether cell c is live.
    virtual int cell_count() const;
    virtual bool live_cell(int cell) const;
    // Loads the cell and its slice values; the number of its local coefficients.
    virtual int load_cell(int cell);
    // Moves the evaluator to local coefficient k of the loaded cell; its position.
    virtual DPoint3 at_coefficient(int k);
    // Position of the cell's local node k (1 to dimension + 1).
    virtual DPoint3 cell_node(int cell, int k) const;
    // Boundary id of side k (two dimensions: the side joining the nodes other than k in
    // cyclic order) or face k (three dimensions: opposite node k); 0 inside the domain.
    virtual int side_boundary(int cell, int k) const;
    virtual bool side_curved(int cell, int k) const;
    // Two dimensions: the shift of side k's midpoint off its chord (zero for a straight
    // side); the side runs a + (b - a) t + 4 t (1 - t) shift.
    virtual DPoint3 side_bulge(int cell, int k) const;
    // The pause-or-quit question; the default writes it to the log.
    virtual void warn(const char* title, const char* text);
    // The light user-interrupt poll.
    virtual void poll_interrupt() {}
    // Computes the kinds that need projection and integration over the mesh (FIT,
    // SAVE, LUMP, JACOBIAN, the integrals, EDGE_DISTANCE, the cell error) into the
    // record; false when this context cannot (the record then reports what is missing).
    virtual bool validate_kind(FitRecord& record);
};

class FitRecord {
public:
    FitRecord() = default;
    FitRecord(const FitRecord&) = delete;
    FitRecord& operator=(const FitRecord&) = delete;
    ~FitRecord();

    int32_t index = 0;
    bool has_argument = false; // the definition reads a function argument: never validated
    std::atomic<bool> valid{false};
    std::atomic<int32_t> warnings{0}; // curved-cell warnings shown (at most one)
    double value = 0;
    double extremum_time = 0;
    DPoint3 extremum_position{0, 0, 0}; // time integral: previous integrand, previous time
    int32_t stamp = 0;
    DVector values;
    Tree* definition = nullptr;
    Tree* second = nullptr; // FIT: smoothing; GLOBALMIN/MAX: condition; VAL: the point
    TreeVector regional;    // analysed definition by region
    NVector references;     // records this definition uses
    NVector dependencies;   // variables it reads
    double number = 0;
    char number_kind = 0;
    int32_t order = 0;
    int32_t selector = 0;
    int32_t op = 0; // the record kind: an operator code
    int32_t update_level = 1;
    bool always_stale = false;
    int32_t last_cell = 0;
    std::vector<std::string> selector_names;
    std::vector<uint8_t> selector_used; // per selector name, 1 once a lookup consumed it
    TextLoc loc;
    // The evaluation domain by region, face and boundary edge number.
    BitVector selected_regions;
    BitVector selected_faces;
    BitVector selected_edges;
    BitVector inner_edges;
    // EDGE_DISTANCE: the cumulative length at the end of each side along the path,
    // and per entry its cell times 256 plus the side's local slot.
    DVector distances;
    LVector distance_keys;
    // The signed edge list of the named boundary path (EDGE_DISTANCE), or none.
    const LVector* path_edges = nullptr;

    // The analysed tree of a region, else the definition.
    Tree* tree_for(int region) const;
};

class FitList {
public:
    FitList() = default;
    FitList(const FitList&) = delete;
    FitList& operator=(const FitList&) = delete;

    int count() const { return (int)records.size(); }
    FitRecord& record(int n);
    const FitRecord& record(int n) const;

    int append();
    // Shared lookups: an equal record is reused (the last of several), else a new one takes
    // the trees given.
    int find_value_integral(Tree* definition, int order, double number, int code);
    int find_named_integral(Tree* definition, int selector, const char* name, int code);
    int find_multi_integral(Tree* definition, int selector, const std::vector<std::string>& names,
                            int code);
    int find_pair_integral(Tree* definition, Tree* second, int code);
    Tree* regional_tree(int n, int region) const;

    // Closes the list under references.
    void add_required_fits(NVector& list) const;
    // Clears the valid flag of the records at or above the level (and the always stale);
    // with `current` only of those reading one of the variables being solved.
    void invalidate_fits(int level, const NVector* current = nullptr);
    // "Implicit dependences ..." for a time integral among the listed records.
    void check_time_integrals(const NVector& list) const;

    // The record's value, validated first when it is stale: one thread recomputes it, the
    // others wait for that result.
    double value(int n, FitContext& ctx);
    // Coordinate `axis` (1 to 3) of a global extreme's position, validated first.
    double position(int n, int axis, FitContext& ctx);
    // XBOUNDARY, YBOUNDARY, ZBOUNDARY of record n at the point (computed at each use).
    double boundary_position(int n, const DPoint3& point, FitContext& ctx);
    void validate_fit(int n, FitContext& ctx);
    void validate_fits(const NVector& list, FitContext& ctx);
    void step_time_fits(const NVector& list, double t0, double t1, FitContext& ctx);

private:
    void validate_locked(FitRecord& r, FitContext& ctx, std::vector<int>& path);
    void validate_references(FitRecord& r, FitContext& ctx, std::vector<int>& path);
    double evalat(FitRecord& r, FitContext& ctx);
    void extremum(FitRecord& r, FitContext& ctx);
    void global_extremum(FitRecord& r, FitContext& ctx);
    static void warn_curved(FitRecord& r, FitContext& ctx);

    std::vector<std::unique_ptr<FitRecord>> records; // record n at n - 1
    std::recursive_mutex validation;
};

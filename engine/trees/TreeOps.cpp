// Whole-tree operations: copy, equality, freeing, counting, searching and the
// two common-subexpression passes.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <unordered_set>
#include <vector>

#include "containers/BString.h"
#include "trees/CSETable.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

[[noreturn]] static void invalid_tree_address(const Tree* node) {
    char text[64];
    std::snprintf(text, sizeof text, "Invalid Tree Address %p", (const void*)node);
    Exec_Error(text);
}

// ---- copy ----

static Tree* copy_walk(const Tree* t, std::vector<Tree*>& refs) {
    // The clone still shares its children and any string text with the source. The lines below
    // replace both with copies, without which freeing one tree would destroy parts of the other.
    Tree* c = Tree::clone_node(t);
    if (t->op == op::treestring && t->symbol) c->symbol = new BString(*t->text_symbol());
    if (t->op == op::subref) refs.push_back(c);
    for (int k = 1; k <= t->arity; k++)
        if (t->child(k)) c->slot(k) = copy_walk(t->child(k), refs);
    return c;
}

// Walks source and copy in step and records which copy belongs to which source node. Both trees
// must have the same shape, which holds right after copy_walk.
static void map_walk(const Tree* s, Tree* c, std::unordered_map<const Tree*, Tree*>& map) {
    map.emplace(s, c);
    for (int k = 1; k <= s->arity; k++)
        if (s->child(k)) map_walk(s->child(k), c->child(k), map);
}

Tree* Tree::copy(const Tree* tree) {
    if (!tree) return nullptr;
    // Subref clones are collected first and re-targeted only when the whole copy exists, because a
    // reference can be met before the node it points at has been copied.
    std::vector<Tree*> refs;
    Tree* c = copy_walk(tree, refs);
    if (!refs.empty()) {
        // References into the copied tree are re-targeted to the copy's own nodes.
        std::unordered_map<const Tree*, Tree*> map;
        map_walk(tree, c, map);
        for (Tree* r : refs) {
            auto it = map.find(r->target());
            // A target outside the copied tree is not in the map, so that reference keeps pointing
            // at the original definition, which must then outlive the copy.
            if (it != map.end()) r->set_target(it->second);
        }
    }
    return c;
}

// ---- equality ----

// Leaves equal to every leaf of their operator, whatever their index.
static bool always_equal_leaf(int code) {
    switch (code) {
    case op::undef:
    case op::realzero:
    case op::stageval:
    case op::voljac:
    case op::Rlambda:
    case op::Ilambda:
    case op::mode:
    case op::dotwate:
    case op::scalesize:
    case op::cellsize:
        return true;
    default:
        return false;
    }
}

// Unary functions whose index (exponent, order, array) is part of their value.
static bool unary_with_index(int code) {
    return code == op::intpower || (code >= op::besjop && code <= op::beskop) ||
           code == op::varrayix || code == op::garrayix || code == op::arrayix;
}

static bool children_equal(const Tree* a, const Tree* b, int n) {
    for (int k = 1; k <= n; k++)
        if (!Tree::equal(a->child(k), b->child(k))) return false;
    return true;
}

static bool crosswise_equal(const Tree* a, const Tree* b) {
    return Tree::equal(a->c1(), b->c2()) && Tree::equal(a->c2(), b->c1());
}

static bool leaf_equal(const Tree* a, const Tree* b) {
    if (always_equal_leaf(a->op)) return true;
    switch (a->op) {
    case op::realval:
        return a->value() == b->value();
    case op::varble:
    case op::vardot:
    case op::globalvar:
    case op::globaldot:
        return a->index == b->index;
    case op::oldvarble:
    case op::xferval:
        return a->index == b->index && a->second() == b->second();
    case op::treestring:
        if (!a->symbol || !b->symbol) return a->symbol == b->symbol;
        return std::strcmp(a->text_symbol()->c_str(), b->text_symbol()->c_str()) == 0;
    // Two separate nodes of these operators count as different even when their fields agree, so
    // they are not merged with one another.
    case op::varpower:
    case op::varrayref:
    case op::garrayref:
    case op::farrayref:
    case op::Lambda:
    case op::tablentry:
    case op::resolfun:
    case op::partfun:
    case op::jelem:
    case op::celldx2:
    case op::celldy2:
    case op::celldz2:
        return false;
    default:
        if (a->op >= op::unormx && a->op <= op::Edgedistop) return false;
        return a->index == b->index;
    }
}

static bool special_equal(const Tree* a, const Tree* b) {
    switch (a->op) {
    case op::ifthen:
    case op::swageif:
    case op::rampif:
        return Tree::equal(a->c3(), b->c3()) && Tree::equal(a->c1(), b->c1()) &&
               Tree::equal(a->c2(), b->c2());
    case op::pointvec:
    case op::pointval:
    case op::sumop:
    case op::cylspec:
        return children_equal(a, b, 3);
    case op::evalop:
        return children_equal(a, b, 2);
    case op::movepoint:
        return a->index == b->index;
    case op::nodexyz:
        return Tree::equal(a->c1(), b->c1()) && a->node_second() == b->node_second();
    case op::function: {
        if (a->index != b->index || a->arity != b->arity) return false;
        const Tree* p = a->c1();
        const Tree* q = b->c1();
        // Arguments form a chain: slot 1 of a link holds the argument and slot 2 the next link. A
        // null link, a realzero link or a link with fewer than two children ends it.
        auto live = [](const Tree* link) { return link && link->op != op::realzero; };
        while (live(p) && live(q)) {
            if (!Tree::equal(p->c1(), q->c1())) return false;
            p = p->arity >= 2 ? p->c2() : nullptr;
            q = q->arity >= 2 ? q->c2() : nullptr;
        }
        return true;
    }
    case op::subref:
        // Two references are equal only if they name the same node; the definitions are not
        // compared by content.
        return a->target() == b->target();
    default:
        return false;
    }
}

bool Tree::equal(const Tree* a, const Tree* b) {
    // Identity comes first, which makes two null children equal and lets a randomf node equal
    // itself although it equals no other node.
    if (a == b) return true;
    if (!a || !b) return false;
    if (a->op != b->op) {
        // A reference equals the very node it points at, but not another node of the same
        // structure. MergeState::compute depends on this rule when it gives a subref the hash of
        // its target.
        if (a->op == op::subref) return a->target() == b;
        if (b->op == op::subref) return b->target() == a;
        return false;
    }
    if (std::memcmp(a->tags, b->tags, sizeof a->tags) != 0) return false;
    switch (a->group) {
    case op_group::leaf:
        return leaf_equal(a, b);
    case op_group::unary:
        if (a->op == op::randomf) return false;
        if (unary_with_index(a->op) && a->index != b->index) return false;
        return equal(a->c1(), b->c1());
    case op_group::binary:
        if (a->op == op::matrixix)
            return a->index == b->index && equal(a->c1(), b->c1()) && equal(a->c2(), b->c2());
        if (equal(a->c1(), b->c1()) && equal(a->c2(), b->c2())) return true;
        // For a commutative operator the swapped pairing counts too, so a+b equals b+a. The hash
        // must then ignore the order of the two children as well.
        return operator_table[a->op].commutative && crosswise_equal(a, b);
    case op_group::integral:
        return a->index == b->index && equal(a->c1(), b->c1());
    case op_group::derivative:
        return equal(a->c1(), b->c1());
    case op_group::complex:
    case op_group::vector:
        if (a->op == op::complex0 || a->op == op::nullvector || a->op == op::unormop) return true;
        if (a->arity == b->arity && children_equal(a, b, a->arity)) return true;
        return operator_table[a->op].commutative && a->arity >= 2 && b->arity >= 2 &&
               crosswise_equal(a, b);
    case op_group::special:
        return special_equal(a, b);
    default:
        return false;
    }
}

// ---- freeing ----

void Tree::release(Tree* node) {
    // A treestring is the one operator whose symbol the node owns; other symbols are borrowed and
    // must survive the node.
    if (node->op == op::treestring) delete static_cast<BString*>(node->symbol);
    delete node;
}

// The illegal-code report of a node freeing refuses.
static void refuse_free(const Tree* node) {
    log_printf("Free_Tree %p ILLEGAL OP=%d\n", (const void*)node, node->op);
    ThreadContext* ctx = own_thread_context();
    if (ctx && ctx->log) {
        fprintf(ctx->log, "Free_Tree %p ILLEGAL OP=%d\n", (const void*)node, node->op);
        if (ctx->trace) ctx->trace->dump(ctx->second_file ? ctx->second_file : ctx->log);
    }
}

// Recursive near the root; the deep rest of a tree is freed from a list, so a
// tree of any depth can be freed (also one left behind as too deep to work on).
void Tree::free_slot(Tree*& slot, int depth) {
    Tree* node = slot;
    if (!node) return;
    // A node with an illegal code is reported and left in its slot, since its arity and children
    // cannot be relied on.
    if (node->op > max_tree_op) {
        refuse_free(node);
        return;
    }
    // Levels 0 to 255 are freed by recursion, children before their parent. A node met at depth
    // 256 switches to the list below, which keeps the call stack bounded.
    if (depth < 256) {
        for (int k = 0; k < node->arity; k++)
            free_slot(node->kids[k], depth + 1);
        release(node);
        slot = nullptr;
        return;
    }
    std::vector<Tree*> pending{node};
    slot = nullptr;
    while (!pending.empty()) {
        Tree* t = pending.back();
        pending.pop_back();
        if (t->op > max_tree_op) {
            refuse_free(t);
            continue;
        }
        // The children must be queued before release, because afterwards the node's slots can no
        // longer be read.
        for (int k = 0; k < t->arity; k++)
            if (t->kids[k]) pending.push_back(t->kids[k]);
        release(t);
    }
}

int Tree::depth(const Tree* tree) {
    if (!tree) return 0;
    // Each entry carries its own level, with the root at 1, so a root over two leaves gives 2. The
    // explicit stack lets this measure trees that are too deep for the recursive walks.
    std::vector<std::pair<const Tree*, int>> pending{{tree, 1}};
    int deepest = 0;
    while (!pending.empty()) {
        auto [node, level] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level);
        if (node->op == op::subref) continue; // its definition stands elsewhere in the tree
        for (int k = 0; k < node->arity && node->op <= max_tree_op; k++)
            if (node->kids[k]) pending.push_back({node->kids[k], level + 1});
    }
    return deepest;
}

void Tree::too_deep(const TextLoc* position) {
    script_error(position, "Expression too deeply nested (more than %d levels)", max_tree_depth);
}

void Tree::check_depth(const Tree* tree, const TextLoc* position) {
    // A null tree has depth 0 and returns here, so tree->loc below is read only from an existing
    // node. A tree of exactly max_tree_depth levels passes.
    if (depth(tree) <= max_tree_depth) return;
    TextLoc at = position ? *position : tree->loc;
    too_deep(&at);
}

void Tree::free_tree(Tree** slot) {
    if (slot) free_slot(*slot, 0);
}

void Tree::free_children(Tree* node) {
    if (!node) return;
    for (int k = 0; k < node->arity; k++)
        free_slot(node->kids[k], 0);
}

Tree* Tree::free_node(Tree* node) {
    if (!node) return nullptr;
    node->arity = 0;
    release(node);
    return nullptr;
}

Tree* Tree::take_child(Tree* node, int k) {
    if (!node) invalid_tree_address(node);
    if (k < 1 || k > node->arity) script_error_at(node, "Illegal Leaf Selector");
    Tree* kept = node->kids[k - 1];
    // Emptying the slot detaches the kept child, so that free_children passes over it and frees
    // only its siblings. The caller then owns the returned subtree, which may be null.
    node->kids[k - 1] = nullptr;
    free_children(node);
    free_node(node);
    return kept;
}

void Tree::set_constant(Tree* node, double v) {
    if (!node) invalid_tree_address(node);
    // The children must go while arity still tells which slots hold them. Afterwards slot 1 is
    // reused for the number, and arity 0 keeps tree walks from following its bits as a pointer.
    free_children(node);
    if (node->op == op::treestring) {
        delete static_cast<BString*>(node->symbol);
        node->symbol = nullptr;
    }
    node->group = 0;
    node->arity = 0;
    std::memset(node->tags, 0, sizeof node->tags);
    // Negative zero also becomes realzero. The Tree(double) constructors keep realval even for 0,
    // so a leaf built by them does not equal a zero made here.
    node->op = v == 0 ? op::realzero : op::realval; // a NaN is not zero
    node->kids[1] = node->kids[2] = nullptr;
    node->set_value(v);
}

// ---- counting and searching ----

int Tree::count_nodes(const Tree* tree) {
    if (!tree) return 0;
    int n = 1;
    for (int k = 1; k <= tree->arity; k++)
        n += count_nodes(tree->child(k));
    return n;
}

Tree* Tree::find_variable(Tree* tree, const NVector& variables) {
    if (!tree) return nullptr;
    switch (tree->op) {
    case op::varble:
    case op::vardot:
    case op::globalvar:
    case op::globaldot:
    case op::jump:
    case op::varrayref:
    case op::errorval:
        // The index is reduced to its low 16 bits and read as unsigned before the lookup, so -1 is
        // searched as 65535. A listed operator ends the search of its branch whether or not it
        // matches.
        if (variables.find((uint16_t)(int16_t)tree->index) > 0) return tree;
        return nullptr;
    default:
        for (int k = 1; k <= tree->arity; k++)
            if (Tree* found = find_variable(tree->child(k), variables)) return found;
        return nullptr;
    }
}

// Gives the largest arity of the vector nodes anywhere in the tree, or 0 when there are none.
int Tree::vector_size(const Tree* tree) {
    if (!tree) return 0;
    int n = tree->op == op::vector ? tree->arity : 0;
    for (int k = 1; k <= tree->arity; k++) {
        int m = vector_size(tree->child(k));
        if (m > n) n = m;
    }
    return n;
}

// ---- common subexpressions ----

namespace {

// The running hash is shifted into the sum, which makes the result depend on the order in which
// values are mixed in.
uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

// Each step can be reversed, the multipliers being odd, so this spreads the bits without making
// two different inputs collide.
uint64_t finish(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// State of one merge: structural hashes that equal trees share (Tree::equal(a, b)
// implies equal hashes), and the nodes freed so far.  A merge only frees nodes, so
// no address is reused while it runs.
struct MergeState {
    // A cached hash stays valid when its node is turned into a subref, because the subref hashes
    // like its target and the target was equal to the node. The hashes of its ancestors hold for
    // the same reason.
    std::unordered_map<const Tree*, uint64_t> memo;
    std::unordered_set<const Tree*> dead;

    uint64_t hash(const Tree* t);
    uint64_t compute(const Tree* t);
    void bury(const Tree* t) {
        if (!t) return;
        // Only the address is kept. The walk must run before the nodes are freed, since it reads
        // their children.
        dead.insert(t);
        for (int k = 1; k <= t->arity; k++)
            bury(t->child(k));
    }
};

uint64_t MergeState::hash(const Tree* t) {
    // Null children compare equal, so they share one fixed hash.
    if (!t) return 0x51ed27;
    auto it = memo.find(t);
    if (it != memo.end()) return it->second;
    uint64_t h = compute(t);
    memo.emplace(t, h);
    return h;
}

uint64_t MergeState::compute(const Tree* t) {
    if (t->op == op::subref) return t->target() ? hash(t->target()) : 0x5eb;
    // The four tags are packed one per byte: tags 1, 6, 0, 0 give 1 + 6 * 256 = 1537. Tree::equal
    // requires equal tags, so they may take part in the hash.
    uint64_t h = mix(t->op, (uint64_t)t->tags[0] | (uint64_t)t->tags[1] << 8 |
                                (uint64_t)t->tags[2] << 16 | (uint64_t)t->tags[3] << 24);
    auto ordered = [&](int n) {
        for (int k = 1; k <= n; k++)
            h = mix(h, hash(t->child(k)));
    };
    auto symmetric = [&] {
        uint64_t a = hash(t->c1()), b = hash(t->c2());
        // Sum and product are the same either way round: hashes 3 and 5 give 8 ^ 15 = 7 in both
        // orders.
        h = mix(h, (a + b) ^ (a * b));
    };
    switch (t->group) {
    case op_group::leaf:
        switch (t->op) {
        case op::realval: {
            double v = t->value();
            // The comparison treats both zeros as equal while their bit patterns differ, so the
            // sign is dropped before hashing the bits.
            if (v == 0) v = 0; // -0 equals 0
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            h = mix(h, bits);
            break;
        }
        case op::treestring:
            if (t->symbol) h = mix(h, std::hash<std::string>()(t->text_symbol()->c_str()));
            break;
        case op::oldvarble:
        case op::xferval:
            h = mix(mix(h, (uint32_t)t->index), (uint32_t)t->second());
            break;
        default:
            if (!always_equal_leaf(t->op)) h = mix(h, (uint32_t)t->index);
            break;
        }
        break;
    case op_group::unary:
        if (unary_with_index(t->op)) h = mix(h, (uint32_t)t->index);
        ordered(1);
        break;
    case op_group::integral:
        h = mix(h, (uint32_t)t->index);
        ordered(1);
        break;
    case op_group::binary:
        if (t->op == op::matrixix) {
            h = mix(h, (uint32_t)t->index);
            ordered(2);
        } else if (operator_table[t->op].commutative) {
            symmetric();
        } else {
            ordered(2);
        }
        break;
    case op_group::derivative:
        ordered(1);
        break;
    case op_group::complex:
    case op_group::vector:
        if (operator_table[t->op].commutative) {
            symmetric();
        } else if (t->op != op::complex0 && t->op != op::nullvector && t->op != op::unormop) {
            h = mix(h, t->arity);
            ordered(t->arity);
        }
        break;
    case op_group::special:
        switch (t->op) {
        case op::ifthen:
        case op::swageif:
        case op::rampif:
            h = mix(mix(mix(h, hash(t->c3())), hash(t->c1())), hash(t->c2()));
            break;
        case op::pointvec:
        case op::pointval:
        case op::sumop:
        case op::cylspec:
            ordered(3);
            break;
        case op::evalop:
            ordered(2);
            break;
        case op::movepoint:
            h = mix(h, (uint32_t)t->index);
            break;
        case op::nodexyz:
            h = mix(mix(h, hash(t->c1())), (uint32_t)t->node_second());
            break;
        case op::function:
            // The arguments are left out, so calls of one function with the same arity share a
            // hash and Tree::equal tells them apart. A coarse hash costs comparisons but cannot
            // hide an equal node.
            h = mix(mix(h, (uint32_t)t->index), t->arity);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return finish(h);
}

bool is_conditional(int code) {
    return code == op::ifthen || code == op::swageif || code == op::rampif;
}

// Nodes below these are not offered as definitions to the surrounding scope; the node itself still
// is.
bool searched_no_further(const Tree* p) {
    const auto vc = static_cast<ValueClass>(p->value_class);
    return p->op == op::valop || p->op == op::evalop || p->op == op::cylspec ||
           vc == ValueClass::Array || vc == ValueClass::Matrix || vc == ValueClass::Tensor;
}

// The nodes Tree::find_equal visits from a scope's root, by hash, in its visiting order.
struct ScopeIndex {
    std::unordered_map<uint64_t, std::vector<Tree*>> buckets;

    void build(Tree* p, MergeState& m) {
        if (!p) return;
        if (p->arity > 0) {
            if (is_conditional(p->op)) {
                // Only the third child of a conditional belongs to the surrounding scope. The
                // first two are left out here and get scopes of their own in merge_walk.
                build(p->c3(), m);
            } else if (!searched_no_further(p)) {
                for (int k = 1; k <= p->arity; k++)
                    build(p->child(k), m);
            }
        }
        // A node is added after its children, matching the order of Tree::find_equal. Any change
        // to the walk in one of them has to be made in the other, or a different node would be
        // chosen as the definition.
        buckets[m.hash(p)].push_back(p);
    }

    // Tree::find_equal(root, target) of the scope as it stands now.
    Tree* find(const Tree* target, MergeState& m) const {
        auto it = buckets.find(m.hash(target));
        if (it == buckets.end()) return nullptr;
        for (Tree* e : it->second) {
            // This test must come before the comparison, which would read a freed node. The
            // buckets are not updated during the merge, so they may still list such addresses.
            if (m.dead.count(e)) continue;
            // Reaching the target itself means that no earlier equal node exists, so it stays in
            // place as the definition for later ones.
            if (e == target) return e;
            if (Tree::equal(e, target)) return e;
        }
        return nullptr;
    }
};

void merge_walk(Tree* node, const ScopeIndex& scope, MergeState& m);

void merge_scope(Tree* root, Tree* node, MergeState& m) {
    if (!root || !node) return;
    ScopeIndex scope;
    // The index is built before anything in the scope is merged and serves the whole walk, instead
    // of being rebuilt after each replacement.
    scope.build(root, m);
    merge_walk(node, scope, m);
}

void merge_walk(Tree* node, const ScopeIndex& scope, MergeState& m) {
    if (!node) return;
    if (is_conditional(node->op)) {
        // Each of these two children is merged only within itself, so no reference leads from one
        // into the other. The third child is not rewritten, though its nodes can serve as
        // definitions.
        merge_scope(node->c1(), node->c1(), m);
        merge_scope(node->c2(), node->c2(), m);
        return;
    }
    switch (node->op) {
    case op::valop:
    case op::evalop:
    case op::fuzzdif:
    case op::integral:
    case op::bintegral:
        // The operand forms a closed scope: its repeated parts refer to each other and not to
        // nodes outside it. The operator node itself is not looked up.
        if (node->arity >= 1) merge_scope(node->c1(), node->c1(), m);
        return;
    case op::sumop:
        merge_scope(node->c3(), node->c3(), m);
        return;
    default:
        break;
    }
    // Leaves are not replaced, since a reference would take a node just the same.
    if (node->arity == 0) return;
    for (int k = 1; k <= node->arity; k++)
        merge_walk(node->child(k), scope, m);
    // Children are merged before their parent is looked up. In (a+b)*(a+b) the first sum finds
    // itself and stays, the second finds the first and becomes a subref to it, and the product
    // finds only itself.
    Tree* found = scope.find(node, m);
    if (found && found != node) {
        for (int k = 1; k <= node->arity; k++)
            m.bury(node->child(k));
        // Freeing relies on the old arity, so it comes before set_op changes the operator. Burying
        // comes earlier still, while the children can be read.
        Tree::free_children(node);
        node->set_op(op::subref);
        // The slots are cleared because they may hold a plain number, as slot 2 of nodexyz does;
        // index and tags belonged to the replaced operator.
        node->kids[1] = node->kids[2] = nullptr;
        node->set_target(found);
        node->index = 0;
        std::memset(node->tags, 0, sizeof node->tags);
    }
}

} // namespace

// Each node is looked up among the scope's nodes of equal hash instead of by a walk of
// the scope, with the same result: the first equal node in the walk's order.
void Tree::merge_common(Tree* root, Tree* node) {
    TRACE_FN("Tree::merge_common");
    MergeState m;
    merge_scope(root, node, m);
}

Tree* Tree::find_equal(Tree* p, const Tree* target) {
    if (!p) return nullptr;
    if (p == target) return p;
    // Descendants are tried before the node itself, so the first match is the earliest one in
    // child-first order. ScopeIndex reproduces this search through hash buckets.
    if (p->arity > 0) {
        if (is_conditional(p->op)) {
            if (Tree* f = find_equal(p->c3(), target)) return f;
        } else if (!searched_no_further(p)) {
            for (int k = 1; k <= p->arity; k++)
                if (Tree* f = find_equal(p->child(k), target)) return f;
        }
    }
    return equal(p, target) ? p : nullptr;
}

void Tree::link_walk(Tree* node, CSETable& table, int depth) {
    // Children come first, so references inside a subtree are numbered before the node above them.
    // The depth serves only to indent the error text.
    for (int k = 1; k <= node->arity; k++)
        if (node->child(k)) link_walk(node->child(k), table, depth + 1);
    if (node->op != op::subref) return;
    Tree* target = node->target();
    if (!target) {
        char text[160];
        std::snprintf(text, sizeof text, "%*sINVALID SUBREF", depth < 100 ? depth : 100, " ");
        Exec_Error(text);
    }
    bool added = false;
    int position = table.enter(target, &added);
    // Positions up to max_entries are usable; the first one beyond raises the error before it is
    // stored in the node.
    if (position >= CSETable::max_entries + 1)
        script_error_at(node, "Common Subexpression Table has Overflowed.");
    node->index = position;
    if (added) {
        // On its first reference the definition is wrapped in place: the clone takes over its
        // operator and children, and the old node becomes a subdef above it. Keeping the address
        // means that other subrefs to this node remain correct, and they receive the same position
        // as their index.
        Tree* body = clone_node(target);
        target->set_op(op::subdef);
        target->kids[0] = body;
        target->kids[1] = target->kids[2] = nullptr;
        target->index = position;
        std::memset(target->tags, 0, sizeof target->tags);
    }
}

void Tree::link_common(Tree* tree, CSETable& table) {
    TRACE_FN("Tree::link_common");
    if (tree) link_walk(tree, table, 0);
}

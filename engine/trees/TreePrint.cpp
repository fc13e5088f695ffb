// Tree printers: the one-line script form and the debug listing.
#include <cmath>
#include <cstdarg>
#include <initializer_list>
#include <string>

#include "containers/BString.h"
#include "trees/Tree.h"
#include "trees/TreeNames.h"
#include "fe/BasisTable.h"
#include "trees/IDRecord.h"

namespace {

// Bounded appending into a caller's buffer.
struct Label {
    char* dest;
    size_t size;
    size_t used = 0;
    Label(char* d, size_t n) : dest(d), size(n) {
        if (size) dest[0] = 0;
    }
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (used + 1 >= size) return;
        va_list args;
        va_start(args, fmt);
        int n = std::vsnprintf(dest + used, size - used, fmt, args);
        va_end(args);
        if (n > 0) used = std::min(size - 1, used + (size_t)n);
    }
};

const char* const fixed_coordinate_labels[] = {"?", "X", "Y", "Z", "R", "PHI", "T"};

const char* coordinate_label(int t) {
    if (const TreeNames* names = bound_tree_names()) {
        const BString* entry = names->coordinate_entry(t);
        return entry ? entry->c_str() : "";
    }
    return t >= 0 && t <= 6 ? fixed_coordinate_labels[t] : "?";
}

const char* basis_name(int kind) {
    return kind >= 0 && kind < basis_kind_count ? basis_table[kind].name : "?";
}

const char* sum_variable_name(int n) {
    const TreeNames* names = bound_tree_names();
    const char* s = names ? names->sum_variable_name(n) : nullptr;
    return s ? s : "";
}

std::string tag_label(const Tree* t, const char* prefix) {
    char buf[96];
    Tree::dlabel(buf, sizeof buf, prefix, t->tags[0], t->tags[1], t->tags[2], t->tags[3]);
    return buf;
}

const char* symbol_text(const Tree* t) {
    return operator_info(t->op).symbol;
}

} // namespace

void Tree::dlabel(char* dest, size_t size, const char* prefix, int t1, int t2, int t3, int v) {
    Label out(dest, size);
    out.add("%s", prefix ? prefix : "");
    const bool suffix = TreePrintSwitches::coord_suffix.load(std::memory_order_relaxed);
    for (int t : {t1, t2, t3}) {
        if (t == 0) continue;
        const char* name = coordinate_label(t);
        out.add("%s", name);
        if (suffix || !*name) out.add("_%d", t);
    }
    if (v != 0) {
        const TreeNames* names = bound_tree_names();
        const char* vn = names ? names->variable_name(v) : nullptr;
        if (vn)
            out.add("%s", vn);
        else
            out.add("Var%d", v);
    }
}

void Tree::print_leaf_name(const Tree* node, const char* name, int idx, FILE* f) {
    fputs(name, f);
    if (node->op == op::vardot || node->op == op::globaldot) fputs(".T", f);
    if (node->op == op::jump) fputs(".JUMP", f);
    if (node->op == op::timerror) fputs(".TERR", f);
    if (node->has_tags()) fputs(tag_label(node, ".").c_str(), f);
    if (idx >= 1) fprintf(f, "#%d", idx);
}

namespace {

void print_operand(const Tree* t, FILE* f) {
    if (t && t->group >= op_group::binary) {
        fputc('(', f);
        Tree::pretty_print(t, f);
        fputc(')', f);
    } else {
        Tree::pretty_print(t, f);
    }
}

// Writes texts and trees in turn: text, tree, text, tree, ..., text.
void print_seq(FILE* f, std::initializer_list<const char*> texts,
               std::initializer_list<const Tree*> trees) {
    auto tree = trees.begin();
    for (const char* text : texts) {
        fputs(text, f);
        if (tree != trees.end()) Tree::pretty_print(*tree++, f);
    }
}

void print_call(const char* name, const Tree* t, int n, FILE* f) {
    fprintf(f, "%s(", name);
    for (int k = 1; k <= n; k++) {
        if (k > 1) fputc(',', f);
        Tree::pretty_print(t->child(k), f);
    }
    fputc(')', f);
}

void print_variable_name(const Tree* t, FILE* f,
                         void (*leaf)(const Tree*, const char*, int, FILE*)) {
    char buf[96];
    if (!t->symbol)
        std::snprintf(buf, sizeof buf, "var%d", t->index);
    else if (t->second() != 0)
        std::snprintf(buf, sizeof buf, "%s#%d", t->symbol_name(), t->second());
    else
        std::snprintf(buf, sizeof buf, "%s", t->symbol_name());
    leaf(t, buf, 0, f);
}

} // namespace

void Tree::pretty_print(const Tree* t, FILE* f, const char* prefix, const char* suffix) {
    if (prefix) fputs(prefix, f);
    if (!t) {
        fputs("Null", f);
        if (suffix) fputs(suffix, f);
        return;
    }
    const char* name = t->symbol_name();
    const char* sym = symbol_text(t);
    const TreeNames* names = bound_tree_names();
    switch (t->op) {
    case op::undef:
        fputs(" undefined", f);
        break;
    case op::realzero:
        fputs(" 0", f);
        break;
    case op::realval: {
        double v = t->value();
        if (std::isfinite(v) && std::fabs(v) < 1000000 && v == std::floor(v))
            fprintf(f, " %d", (int)v);
        else
            print_number(f, v, 7, 7);
        break;
    }
    case op::coordop:
        if (!t->symbol)
            fprintf(f, "c_%d", t->index);
        else if (TreePrintSwitches::trees.load(std::memory_order_relaxed))
            fprintf(f, "%s_%d", name, t->index);
        else
            fputs(name, f);
        break;
    case op::varble:
    case op::vardot:
    case op::oldvarble:
    case op::globalvar:
    case op::globaldot:
        print_variable_name(t, f, print_leaf_name);
        break;
    case op::varpower: {
        static const char* const powers[] = {"null", "linear", "quadratic", "cubic"};
        if (t->index >= 0 && t->index <= 3) fputs(powers[t->index], f);
        fprintf(f, "(%s)", name);
        break;
    }
    case op::jump:
        fprintf(f, "jump(%s)", name);
        break;
    case op::arrayref:
    case op::matrixref:
        fprintf(f, "%s[", name);
        if (t->kids[0]) pretty_print(t->kids[0], f);
        fputc(']', f);
        break;
    case op::varrayref:
    case op::garrayref:
        fprintf(f, "%s[]", name);
        break;
    case op::param:
    case op::stageparam:
        fputs(name, f);
        break;
    case op::stageval:
    case op::voljac:
    case op::Rlambda:
    case op::Ilambda:
    case op::Lambda:
    case op::mode:
        fputs(sym, f);
        break;
    case op::fargop: {
        int fn = t->index >> 4, arg = t->index & 15;
        const char* fname = names ? names->function_name(fn) : nullptr;
        if (fname) {
            const char* aname = names->function_arg_name(fn, arg);
            fprintf(f, "%s:%s", fname, aname ? aname : "");
        } else {
            fprintf(f, "fun%dzrg%d", fn, arg);
        }
        break;
    }
    case op::febasis:
        fputs(basis_name(t->index), f);
        if (t->has_tags()) fputs(tag_label(t, ".").c_str(), f);
        break;
    case op::treestring:
        fprintf(f, "'%s'", name);
        break;
    case op::tableval:
        fprintf(f, "table#%d", t->index);
        break;
    case op::xferval:
        if (t->index >= 1)
            fprintf(f, "%s#%d,%d", sym, t->index, t->second());
        else
            fputs(sym, f);
        break;
    case op::sumvar:
        fputs(sum_variable_name(t->index), f);
        break;
    case op::farrayref:
    case op::utanx:
    case op::utany:
    case op::utanz:
    case op::Edgedistop:
        break;
    case op::intpower:
        print_seq(f, {"(", ")^"}, {t->c1()});
        fprintf(f, "%d", t->index);
        break;
    case op::varrayix:
    case op::garrayix:
    case op::arrayix:
        fprintf(f, "%s[", name);
        print_seq(f, {"", "]"}, {t->c1()});
        break;
    case op::atan2op:
    case op::atan2piop:
    case op::minop:
    case op::maxop:
    case op::urampf:
    case op::upulsef:
    case op::gammai:
    case op::complexval:
    case op::cexpop2:
    case op::cargop2:
    case op::clog2:
    case op::cabs2:
    case op::csqrtop2:
        print_call(sym, t, 2, f);
        break;
    case op::matrixix:
        fprintf(f, "%s[", name);
        print_seq(f, {"", "][", "]"}, {t->c1(), t->c2()});
        break;
    case op::integral: {
        static const char* const weights[] = {"<V", "<Vb", "<Vu", "<Vbu"};
        std::string label = t->index >= 0 && t->index <= 3 ? weights[t->index] : "<V";
        if (t->has_tags()) label += tag_label(t, ".");
        fprintf(f, "%s>(", label.c_str());
        pretty_print(t->c1(), f);
        fputc(')', f);
        break;
    }
    case op::bintegral:
        fprintf(f, "%s>(", t->has_tags() ? tag_label(t, "<S.").c_str() : "<S0");
        pretty_print(t->c1(), f);
        fputc(')', f);
        break;
    case op::deriv:
        print_call(tag_label(t, "D").c_str(), t, 1, f);
        break;
    case op::complex0:
        fputs("C(0,0)", f);
        break;
    case op::nullvector:
        fputs("vector(0,0,0)", f);
        break;
    case op::vector:
        print_call("vector", t, t->arity < 3 ? t->arity : 3, f);
        break;
    case op::vdot:
    case op::vcross:
    case op::vmul:
        print_seq(f, {"(", ")"}, {t->c1()});
        fputs(sym, f);
        print_seq(f, {"(", ")"}, {t->c2()});
        break;
    case op::unormop:
    case op::tensor:
    case op::movepoint:
    case op::nodexyz:
    case op::evalop:
    case op::kkkrhs:
    case op::kkktime:
    case op::kkkord:
    case op::kkkxyz:
    case op::cubicf:
    case op::cubicg:
    case op::cylspec:
        fprintf(f, "#%s#", operator_info(t->op).display);
        break;
    case op::ifthen:
        print_seq(f, {"if(", ") then(", ") else(", ")"}, {t->c3(), t->c1(), t->c2()});
        break;
    case op::swageif:
    case op::rampif:
        fprintf(f, "%s(", sym);
        print_seq(f, {"", ",", ",", ")"}, {t->c3(), t->c1(), t->c2()});
        break;
    case op::fuzzop:
        print_seq(f, {t->index ? "fatan(" : "framp(", ")"}, {t->c1()});
        break;
    case op::fuzzdif:
        print_seq(f, {t->index ? "dfatan(" : "dframp(", ", ", ")"}, {t->c1(), t->c2()});
        break;
    case op::pointval:
        print_call("point", t, t->arity < 3 ? t->arity : 3, f);
        break;
    case op::function:
        print_call(name, t, 1, f);
        break;
    case op::argchain:
        pretty_print(t->c1(), f);
        if (t->c2() && t->c2()->op != op::realzero) {
            fputc(',', f);
            pretty_print(t->c2(), f);
        }
        break;
    case op::sumop:
        fprintf(f, "sum(%s,", sum_variable_name(t->index));
        print_seq(f, {"", ",", ",", ")"}, {t->c1(), t->c2(), t->c3()});
        break;
    case op::subdef:
        fprintf(f, "def#%d(", t->index);
        print_seq(f, {"", ")"}, {t->c1()});
        break;
    case op::subref:
        fprintf(f, "ref#%d", t->index);
        break;
    case op::floorop:
    case op::ceilop:
    case op::pointvec:
        break;
    default:
        if (t->op > op::cylspec) break; // 207 and above print nothing
        if (t->group == op_group::leaf) {
            if (t->index >= 1)
                fprintf(f, "%s#%d", sym, t->index);
            else
                fputs(sym, f);
        } else if ((t->op >= op::addop && t->op <= op::divdivop) ||
                   (t->op >= op::ltnop && t->op <= op::logand)) {
            print_operand(t->c1(), f);
            fputs(sym, f);
            print_operand(t->c2(), f);
        } else {
            print_call(sym, t, 1, f); // unary, derivative, complex and vector functions
        }
        break;
    }
    if (suffix) fputs(suffix, f);
}

// ---- the debug listing ----

void Tree::dump_leaf_label(const Tree* node, FILE* f, int width, int number, const char* name,
                           const char* text) {
    std::string s = name ? name : "";
    if (node->op == op::vardot || node->op == op::globaldot) s += ".DOT";
    if (node->op == op::jump) s += ".JUMP";
    if (node->op == op::timerror) s += ".TERR";
    if (number > 0) {
        s += text ? text : "";
        s += std::to_string(number);
    }
    if (node->has_tags()) s += tag_label(node, ".");
    fprintf(f, "%*s", width, s.c_str());
}

void Tree::dump_node(const Tree* t, FILE* f, int indent, int width) {
    fputc('|', f);
    if (!t) {
        fprintf(f, "%*s", width - 1, "(null)");
        return;
    }
    if (TreePrintSwitches::tree_addresses.load(std::memory_order_relaxed))
        fprintf(f, "%p", (const void*)t);
    if (t->op > max_tree_op) {
        fprintf(f, "ILLEGAL OP %d", t->op);
        return;
    }
    const int wn = width - 1;
    const OperatorInfo& row = operator_table[t->op];
    const char* name = t->symbol_name();
    char buf[128];
    auto plain = [&](const char* s) { fprintf(f, "%*s", wn, s); };
    auto numbered = [&](const char* word) { dump_leaf_label(t, f, wn, t->index, word, "#"); };
    bool weight_line = false;
    switch (t->op) {
    case op::undef:
        plain("undefined");
        return;
    case op::realzero:
        plain("zero ");
        break;
    case op::realval: {
        BString s;
        s.format_double(t->value(), width - 3, false, false);
        plain(s.c_str());
        break;
    }
    case op::coordop:
        if (!t->symbol || !*name)
            std::snprintf(buf, sizeof buf, "c%d", t->index);
        else
            std::snprintf(buf, sizeof buf, "%s_%d", name, t->index);
        plain(buf);
        break;
    case op::varble:
    case op::vardot:
    case op::oldvarble:
    case op::globalvar:
    case op::globaldot:
    case op::timerror:
        if (!t->symbol)
            std::snprintf(buf, sizeof buf, "var%d", t->index);
        else if (t->second() != 0)
            std::snprintf(buf, sizeof buf, "%s#%d", name, t->second());
        else
            std::snprintf(buf, sizeof buf, "%s", name);
        dump_leaf_label(t, f, wn, 0, buf, "#");
        break;
    case op::jump:
    case op::varrayref:
    case op::garrayref:
    case op::arrayref:
    case op::matrixref:
        dump_leaf_label(t, f, wn, 0, t->symbol ? name : "(null)", "#");
        break;
    case op::param:
    case op::stageparam:
        plain(name);
        break;
    case op::stageval:
        plain("stage");
        break;
    case op::fargop:
        if ((t->index >> 4) == table_function_number)
            std::snprintf(buf, sizeof buf, "TabArg,%d", t->index & 15);
        else
            std::snprintf(buf, sizeof buf, "arg#%d,%d", t->index >> 4, t->index & 15);
        plain(buf);
        break;
    case op::febasis:
        dump_leaf_label(t, f, wn, 0, basis_name(t->index), "#");
        break;
    case op::treestring:
        std::snprintf(buf, sizeof buf, "'%s'", name);
        plain(buf);
        break;
    case op::tableval:
        numbered("table");
        break;
    case op::xferval: {
        std::string s = "xfer";
        if (t->index > 0) {
            s += "#";
            s += std::to_string(t->index);
        }
        s += ",";
        s += std::to_string(t->second());
        plain(s.c_str());
        break;
    }
    case op::gminspot:
    case op::gmaxspot: {
        std::string s = tag_label(t, t->op == op::gminspot ? "gmin_" : "gmax_");
        s += "#";
        s += std::to_string(t->index);
        plain(s.c_str());
        break;
    }
    case op::jelem:
        plain(tag_label(t, "jelem_").c_str());
        break;
    case op::deltat:
        if (t->index != 0)
            std::snprintf(buf, sizeof buf, "%s#%d", row.name, t->index);
        else
            std::snprintf(buf, sizeof buf, "%s", row.name);
        plain(buf);
        break;
    case op::valop:
        numbered("val");
        break;
    case op::sumvar:
        numbered("sumvar");
        break;
    case op::upfactor:
        numbered("upwind");
        break;
    case op::sumop:
        numbered("sum");
        break;
    case op::subdef:
        numbered("def");
        break;
    case op::subref:
        numbered("ref");
        return; // a reference shows no children
    case op::cylspec:
        numbered("cyl");
        break;
    case op::negateop:
        plain("neg ");
        break;
    case op::square:
        plain("sqr ");
        break;
    case op::lognot:
        plain("not ");
        break;
    case op::passive:
        plain("passive ");
        break;
    case op::intpower:
        dump_leaf_label(t, f, wn, t->index, "ipower", "^");
        break;
    case op::besjop:
    case op::besyop:
    case op::besiop:
    case op::beskop:
    case op::expint:
    case op::randomf:
    case op::gammai:
        std::snprintf(buf, sizeof buf, "%s%d", row.name, t->index);
        plain(buf);
        break;
    case op::varrayix:
    case op::garrayix:
    case op::arrayix:
    case op::matrixix:
        std::snprintf(buf, sizeof buf, "%s[]", name);
        plain(buf);
        break;
    case op::urampf:
    case op::upulsef:
        plain(row.name);
        break;
    case op::addop:
        plain("+ ");
        break;
    case op::subop:
        plain("- ");
        break;
    case op::mulop:
        plain("* ");
        break;
    case op::divop:
        plain("/ ");
        break;
    case op::powerop:
        plain("^");
        break;
    case op::ltnop:
        plain("< ");
        break;
    case op::leqop:
        plain("<=");
        break;
    case op::equop:
        plain("= ");
        break;
    case op::neqop:
        plain("<>");
        break;
    case op::geqop:
        plain(">=");
        break;
    case op::gtrop:
        plain("> ");
        break;
    case op::logor:
        plain("OR ");
        break;
    case op::logand:
        plain("AND ");
        break;
    case op::integral:
        plain("<V>");
        weight_line = t->index >= 1 && t->index <= 3;
        break;
    case op::bintegral:
        numbered("<S>");
        break;
    case op::deriv:
        plain(tag_label(t, "D").c_str());
        break;
    case op::complex0:
        plain("cplx(0,0) ");
        break;
    case op::nullvector:
        plain("nullvec ");
        break;
    case op::unormop:
        plain("unormal  ");
        break;
    case op::complexval:
        numbered("complex");
        break;
    case op::vdot:
        plain("<.> ");
        break;
    case op::vcross:
        plain("<x> ");
        break;
    case op::vecleng:
        plain("length ");
        break;
    case op::vecleng2:
        plain("vsqr ");
        break;
    case op::fuzzop:
        plain(t->index ? "fatan " : "framp ");
        break;
    case op::fuzzdif:
        plain(t->index ? "dfatan " : "dframp ");
        break;
    case op::fitfun:
    case op::SAVE:
    case op::LUMP:
    case op::partfun:
    case op::globalmin:
    case op::globalmax:
    case op::timemin:
    case op::timemax:
    case op::tminspot:
    case op::tmaxspot:
    case op::areaint:
    case op::volint:
    case op::surfint:
    case op::bdryint:
    case op::timeint:
    case op::errorval:
    case op::Edgedistop:
    case op::function:
    case op::argchain:
    case op::bxposop:
    case op::byposop:
    case op::bzposop:
        numbered(row.name);
        break;
    default:
        fprintf(f, "%*s ", width - 2, row.name);
        break;
    }
    if (weight_line) {
        static const char* const weights[] = {"", "BaseWate", "UpWate", "SumWate"};
        fprintf(f, "|%*s\n%*s", wn, weights[t->index], indent, "");
        dump_node(t->c1(), f, indent + width, width);
        return;
    }
    // Children from the last to the first: the last on this line, each further one below.
    for (int k = t->arity; k >= 1; k--) {
        if (k < t->arity) fprintf(f, "\n%*s", indent, "");
        dump_node(t->child(k), f, indent + width, width);
    }
}

void Tree::dump(const Tree* tree, FILE* f, const char* message) {
    if (message) fprintf(f, "%s\n", message);
    dump_node(tree, f, 10, 10);
    fputs("\n----------------------------------------\n", f);
}

// lrgen: builds the table-driven parser tables from a grammar file.
//
// Grammar file (line oriented; symbols are blank-separated words):
//   # comment                      a line whose first non-blank character is '#'
//   %name Config                   the grammar's name (namespace of the output)
//   %prefix CFG_                   prefix of the symbol constants in the header
//   %token <end> <integer> [ ] ... terminals, numbered from 0 in order
//   %nonterm <config> ...          optional: fixes the numbering of nonterminals
//   %start <config>                start symbol (default: first left-hand side)
//   %follow <config> TITLE ...     terminals added to a symbol's follow set
//   %cname LBRACKET [              constant name of a symbol that is no identifier
//   %words 8                       32-bit words per lookahead set (minimum)
//   %expect 3                      number of shift/reduce conflicts accepted
//   %family calls Function calls   an action family (numbered from 1 in order) and
//                                  its text for messages
//   <lhs> ::= a b c @12            one production, optional action number
//         | d e                    further alternatives of the same left-hand side
//   <lhs> ::= a @1 | b | c @2      alternatives may also share one line
//   <lhs> ::= f ( ) @7 calls:call0 an action number with its tag: family and name
//
// Once a grammar declares a family, every action number carries a tag (the same
// one wherever the number recurs) and no name tags two numbers.  The header then
// names each action (namespace action), each family (namespace family) and the
// last action number; the source holds each action's family and the families' texts.
//
// The tables come from the LR(0) automaton: a transition to a state whose only
// item is complete becomes a shift-reduce entry; any other state with a
// complete item reduces it by default when the token is in the follow set of
// the rule's left-hand side; shifts take precedence.  Reduce/reduce conflicts
// are errors; shift/reduce conflicts are reported and must match %expect.  A
// complete item whose follow set is empty can never be reduced: it is warned about.
//
// Usage: lrgen GRAMMAR OUT.h OUT.cpp [--report FILE] [--bison FILE]
//        --bison writes the grammar as a bison input (terminal t is T<t>, nonterminal
//        n is N<n>, rules in the same order) for cross-checking the automaton.
//        lrgen --check GRAMMAR OUT.h OUT.cpp   (compare, do not write)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct GrammarError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Rule {
    int lhs = 0;
    std::vector<int> rhs;
    int action = 0;
    int line = 0;
};

struct Family {
    std::string name;
    std::string text;
};

// The tag of an action number: its name and family (index into Grammar::families).
struct ActionTag {
    std::string name;
    int family = 0;
    int line = 0;
};

struct Grammar {
    std::string name = "Grammar";
    std::string prefix;
    std::string source;
    std::vector<std::string> symbols; // terminals first, then nonterminals
    std::map<std::string, int> index;
    int terminals = 0;
    int start = -1;
    int expect = 0;
    int min_words = 8;
    std::map<int, std::set<int>> extra_follow;
    std::map<int, std::string> cnames;
    std::vector<Rule> rules;       // rules[0] is the augmented start rule
    std::vector<Family> families;  // families[0] stands for no family; declared from 1
    std::map<int, ActionTag> tags; // by action number
};

std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

bool is_identifier(const std::string& s) {
    if (s.empty() || !(isalpha((unsigned char)s[0]) || s[0] == '_')) return false;
    for (char c : s)
        if (!(isalnum((unsigned char)c) || c == '_')) return false;
    return true;
}

bool all_digits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return isdigit((unsigned char)c); });
}

[[noreturn]] void fail_at(const std::string& file, int line, const std::string& text) {
    throw GrammarError(file + ":" + std::to_string(line) + ": " + text);
}

Grammar read_grammar(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw GrammarError("cannot open grammar file " + path);
    Grammar g;
    g.source = path.substr(path.find_last_of('/') + 1);

    struct RawRule {
        std::string lhs;
        std::vector<std::string> rhs;
        int action = 0;
        std::string tag;
        int line = 0;
    };
    g.families.push_back(Family{});
    std::vector<RawRule> raw;
    std::vector<std::string> nonterm_order;
    std::vector<std::pair<int, std::vector<std::string>>> follows, cnames;
    std::string start_name, current_lhs;
    bool tokens_closed = false;

    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        ++lineno;
        std::vector<std::string> w = split_words(line);
        if (w.empty() || w[0][0] == '#') continue;
        if (w[0][0] == '%') {
            const std::string& d = w[0];
            if (d == "%name" && w.size() == 2) {
                g.name = w[1];
            } else if (d == "%prefix" && w.size() == 2) {
                g.prefix = w[1];
            } else if (d == "%token") {
                if (tokens_closed) fail_at(path, lineno, "%token after the first production");
                for (size_t i = 1; i < w.size(); ++i) {
                    if (g.index.count(w[i])) fail_at(path, lineno, "duplicate token " + w[i]);
                    g.index[w[i]] = (int)g.symbols.size();
                    g.symbols.push_back(w[i]);
                }
            } else if (d == "%nonterm") {
                nonterm_order.insert(nonterm_order.end(), w.begin() + 1, w.end());
            } else if (d == "%start" && w.size() == 2) {
                start_name = w[1];
            } else if (d == "%follow" && w.size() >= 3) {
                follows.push_back({lineno, std::vector<std::string>(w.begin() + 1, w.end())});
            } else if (d == "%cname" && w.size() == 3) {
                if (!is_identifier(w[1])) fail_at(path, lineno, "bad constant name " + w[1]);
                cnames.push_back({lineno, {w[1], w[2]}});
            } else if ((d == "%expect" || d == "%words") && w.size() == 2 && all_digits(w[1])) {
                (d == "%expect" ? g.expect : g.min_words) = std::atoi(w[1].c_str());
            } else if (d == "%family" && w.size() >= 2) {
                if (!is_identifier(w[1])) fail_at(path, lineno, "bad family name " + w[1]);
                for (const Family& f : g.families)
                    if (f.name == w[1]) fail_at(path, lineno, "duplicate family " + w[1]);
                if (g.families.size() > 255) fail_at(path, lineno, "too many families");
                std::string text;
                for (size_t i = 2; i < w.size(); ++i)
                    text += (i > 2 ? " " : "") + w[i];
                g.families.push_back(Family{w[1], text});
            } else {
                fail_at(path, lineno, "bad directive: " + line);
            }
            continue;
        }
        RawRule r;
        r.line = lineno;
        size_t first;
        if (w[0] == "|") {
            if (current_lhs.empty()) fail_at(path, lineno, "'|' without a left-hand side");
            r.lhs = current_lhs;
            first = 1;
        } else {
            if (w.size() < 2 || w[1] != "::=") fail_at(path, lineno, "expected 'symbol ::= ...'");
            r.lhs = current_lhs = w[0];
            first = 2;
        }
        tokens_closed = true;
        // Alternatives may also follow on the same line, each after a '|'.  An action
        // number may be followed by its tag, and both end the production.
        int ended = 0; // words since the action number
        for (size_t i = first; i <= w.size(); ++i) {
            if (i == w.size() || w[i] == "|") {
                if (r.rhs.empty())
                    fail_at(path, lineno,
                            "empty right-hand side (the driver cannot reduce empty rules)");
                raw.push_back(r);
                r.rhs.clear();
                r.action = 0;
                r.tag.clear();
                ended = 0;
            } else if (ended == 1 && w[i][0] != '<' && w[i].find(':') != std::string::npos &&
                       w[i] != "::=") {
                r.tag = w[i];
                ended = 2;
            } else if (ended) {
                fail_at(path, lineno, "action number and its tag must end the production");
            } else if (w[i].size() > 1 && w[i][0] == '@' && all_digits(w[i].substr(1))) {
                r.action = std::atoi(w[i].c_str() + 1);
                if (r.action > 65535) fail_at(path, lineno, "action number too large");
                ended = 1;
            } else if (w[i] == "::=") {
                fail_at(path, lineno, "misplaced " + w[i]);
            } else {
                r.rhs.push_back(w[i]);
            }
        }
    }
    if (raw.empty()) throw GrammarError(path + ": no productions");
    g.terminals = (int)g.symbols.size();

    auto add_nonterm = [&](const std::string& s, int line) {
        auto it = g.index.find(s);
        if (it != g.index.end()) {
            if (it->second < g.terminals) fail_at(path, line, "token used as left-hand side: " + s);
            return;
        }
        g.index[s] = (int)g.symbols.size();
        g.symbols.push_back(s);
    };
    for (const std::string& s : nonterm_order)
        add_nonterm(s, 0);
    for (const RawRule& r : raw)
        add_nonterm(r.lhs, r.line);
    std::vector<bool> defined(g.symbols.size(), false);
    for (const RawRule& r : raw)
        defined[g.index[r.lhs]] = true;
    for (size_t s = g.terminals; s < g.symbols.size(); ++s)
        if (!defined[s])
            throw GrammarError(path + ": nonterminal without productions: " + g.symbols[s]);
    for (const std::string& s : g.symbols)
        if (s.size() > 40)
            throw GrammarError(path + ": symbol name longer than 40 characters: " + s);
    if (g.symbols.size() > 32767) throw GrammarError(path + ": too many symbols");

    start_name = start_name.empty() ? raw[0].lhs : start_name;
    if (!g.index.count(start_name) || g.index[start_name] < g.terminals)
        throw GrammarError(path + ": start symbol is not a nonterminal: " + start_name);
    g.start = g.index[start_name];

    g.rules.push_back(Rule{-1, {g.start}, 0, 0});
    std::map<std::string, int> number_of_name;
    for (const RawRule& r : raw) {
        if (r.tag.empty()) {
            if (r.action && g.families.size() > 1)
                fail_at(path, r.line,
                        "action " + std::to_string(r.action) + " needs a tag (family:name)");
        } else {
            if (!r.action) fail_at(path, r.line, "action 0 takes no tag");
            size_t colon = r.tag.find(':');
            std::string fam = r.tag.substr(0, colon), name = r.tag.substr(colon + 1);
            if (!is_identifier(fam) || !is_identifier(name))
                fail_at(path, r.line, "bad action tag " + r.tag + " (family:name)");
            int f = 0;
            for (size_t k = 1; k < g.families.size(); ++k)
                if (g.families[k].name == fam) f = (int)k;
            if (!f) fail_at(path, r.line, "undeclared family " + fam + " (see %family)");
            auto [known, fresh] = g.tags.emplace(r.action, ActionTag{name, f, r.line});
            if (!fresh && (known->second.name != name || known->second.family != f))
                fail_at(path, r.line,
                        "action " + std::to_string(r.action) + " is tagged " +
                            g.families[known->second.family].name + ":" + known->second.name +
                            " on line " + std::to_string(known->second.line));
            auto [named, first_use] = number_of_name.emplace(name, r.action);
            if (!first_use && named->second != r.action)
                fail_at(path, r.line,
                        "action name " + name + " tags both " + std::to_string(named->second) +
                            " and " + std::to_string(r.action));
        }
        Rule rule;
        rule.lhs = g.index[r.lhs];
        rule.action = r.action;
        rule.line = r.line;
        for (const std::string& s : r.rhs) {
            auto it = g.index.find(s);
            if (it == g.index.end()) fail_at(path, r.line, "undefined symbol " + s);
            rule.rhs.push_back(it->second);
        }
        g.rules.push_back(rule);
    }
    for (auto& [line, words] : follows) {
        auto it = g.index.find(words[0]);
        if (it == g.index.end() || it->second < g.terminals)
            fail_at(path, line, "%follow needs a nonterminal: " + words[0]);
        for (size_t i = 1; i < words.size(); ++i) {
            auto t = g.index.find(words[i]);
            if (t == g.index.end() || t->second >= g.terminals)
                fail_at(path, line, "%follow needs terminals: " + words[i]);
            g.extra_follow[it->second].insert(t->second);
        }
    }
    for (auto& [line, words] : cnames) {
        auto it = g.index.find(words[1]);
        if (it == g.index.end()) fail_at(path, line, "%cname of an unknown symbol " + words[1]);
        g.cnames[it->second] = words[0];
    }
    return g;
}

// ---------------------------------------------------------------------------
// LR(0) automaton

struct Item {
    int rule;
    int dot;
    bool operator<(const Item& o) const { return rule != o.rule ? rule < o.rule : dot < o.dot; }
    bool operator==(const Item& o) const { return rule == o.rule && dot == o.dot; }
};

struct Entry {
    int symbol;
    int target; // rule for shift-reduce entries, state for shifts
};

struct State {
    std::vector<Item> kernel;
    std::vector<Entry> reduces; // shift-reduce entries
    std::vector<Entry> shifts;
    int default_rule = 0;
    int set = 0;
};

struct Tables {
    std::vector<State> states; // states[0] is state 1
    std::vector<std::vector<uint32_t>> sets;
    int words = 8;
    int entries = 0;
    int actions = 0;
    int sr_conflicts = 0;
    int rr_conflicts = 0;
    std::string warnings;
    std::string report;
};

std::string item_text(const Grammar& g, const Item& it) {
    const Rule& r = g.rules[it.rule];
    std::string s = (r.lhs < 0 ? std::string("$accept") : g.symbols[r.lhs]) + " ::=";
    for (size_t i = 0; i <= r.rhs.size(); ++i) {
        if ((int)i == it.dot) s += " .";
        if (i < r.rhs.size()) s += " " + g.symbols[r.rhs[i]];
    }
    return s;
}

std::vector<std::set<int>> follow_sets(const Grammar& g) {
    int n = (int)g.symbols.size();
    std::vector<std::set<int>> first(n), follow(n);
    for (int t = 0; t < g.terminals; ++t)
        first[t].insert(t);
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t r = 1; r < g.rules.size(); ++r) {
            const Rule& rule = g.rules[r];
            for (int t : first[rule.rhs[0]])
                changed |= first[rule.lhs].insert(t).second;
        }
    }
    for (auto& [sym, terms] : g.extra_follow)
        follow[sym].insert(terms.begin(), terms.end());
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t r = 1; r < g.rules.size(); ++r) {
            const Rule& rule = g.rules[r];
            for (size_t i = 0; i < rule.rhs.size(); ++i) {
                int b = rule.rhs[i];
                if (b < g.terminals) continue;
                const std::set<int>& add =
                    i + 1 < rule.rhs.size() ? first[rule.rhs[i + 1]] : follow[rule.lhs];
                for (int t : add)
                    changed |= follow[b].insert(t).second;
            }
        }
    }
    return follow;
}

Tables build_tables(const Grammar& g) {
    Tables tb;
    int nsym = (int)g.symbols.size();
    tb.words = std::max(g.min_words, (g.terminals + 31) / 32);
    std::vector<std::vector<int>> rules_of(nsym);
    for (size_t r = 1; r < g.rules.size(); ++r)
        rules_of[g.rules[r].lhs].push_back((int)r);

    auto closure = [&](const std::vector<Item>& kernel) {
        std::vector<Item> items = kernel;
        std::vector<bool> added(nsym, false);
        for (size_t i = 0; i < items.size(); ++i) {
            const Rule& r = g.rules[items[i].rule];
            if (items[i].dot >= (int)r.rhs.size()) continue;
            int x = r.rhs[items[i].dot];
            if (x < g.terminals || added[x]) continue;
            added[x] = true;
            for (int rr : rules_of[x])
                items.push_back(Item{rr, 0});
        }
        return items;
    };

    std::map<std::vector<Item>, int> state_of;
    tb.states.push_back(State{{Item{0, 0}}, {}, {}, 0, 0});
    state_of[tb.states[0].kernel] = 0;
    std::vector<std::set<int>> follow = follow_sets(g);
    std::map<std::vector<uint32_t>, int> set_of;
    std::ostringstream rep;

    for (size_t s = 0; s < tb.states.size(); ++s) {
        std::vector<Item> items = closure(tb.states[s].kernel);
        std::map<int, std::vector<Item>> moves; // ordered by symbol
        std::vector<int> complete;
        for (const Item& it : items) {
            const Rule& r = g.rules[it.rule];
            if (it.dot < (int)r.rhs.size())
                moves[r.rhs[it.dot]].push_back(Item{it.rule, it.dot + 1});
            else
                complete.push_back(it.rule);
        }
        std::vector<Entry> reduces, shifts;
        for (auto& [sym, kernel] : moves) {
            std::sort(kernel.begin(), kernel.end());
            kernel.erase(std::unique(kernel.begin(), kernel.end()), kernel.end());
            if (kernel.size() == 1 && kernel[0].dot == (int)g.rules[kernel[0].rule].rhs.size()) {
                reduces.push_back(Entry{sym, kernel[0].rule});
                continue;
            }
            auto found = state_of.find(kernel);
            int target;
            if (found == state_of.end()) {
                target = (int)tb.states.size();
                state_of[kernel] = target;
                tb.states.push_back(State{kernel, {}, {}, 0, 0});
            } else {
                target = found->second;
            }
            shifts.push_back(Entry{sym, target + 1});
        }
        State& st = tb.states[s];
        st.reduces = reduces;
        st.shifts = shifts;
        if (complete.empty()) continue;
        std::sort(complete.begin(), complete.end());
        if (complete[0] == 0)
            throw GrammarError(
                g.source + ": the start symbol " + g.symbols[g.start] +
                " must not appear on a right-hand side (accept needs its own state)");
        if (complete.size() > 1) {
            tb.rr_conflicts += (int)complete.size() - 1;
            rep << "reduce/reduce conflict in state " << s + 1 << ":";
            for (int r : complete)
                rep << " rule " << r << " (line " << g.rules[r].line << ")";
            rep << "; rule " << complete[0] << " is kept\n";
        }
        int rule = complete[0];
        std::vector<uint32_t> bits(tb.words, 0);
        for (int t : follow[g.rules[rule].lhs])
            bits[t / 32] |= 0x80000000u >> (t % 32);
        for (const Entry& e : reduces)
            if (e.symbol < g.terminals && follow[g.rules[rule].lhs].count(e.symbol)) {
                ++tb.sr_conflicts;
                rep << "shift/reduce conflict in state " << s + 1 << " on " << g.symbols[e.symbol]
                    << ": shift (then reduce rule " << e.target << ") over reduce rule " << rule
                    << "\n";
            }
        for (const Entry& e : shifts)
            if (e.symbol < g.terminals && follow[g.rules[rule].lhs].count(e.symbol)) {
                ++tb.sr_conflicts;
                rep << "shift/reduce conflict in state " << s + 1 << " on " << g.symbols[e.symbol]
                    << ": shift to state " << e.target << " over reduce rule " << rule << "\n";
            }
        if (std::all_of(bits.begin(), bits.end(), [](uint32_t w) { return w == 0; })) {
            // Nothing can follow: the reduction can never happen (a missing %follow?).
            std::ostringstream w;
            w << g.source << ": warning: rule " << rule << " (line " << g.rules[rule].line
              << ") in state " << s + 1 << " is never reduced: nothing follows "
              << g.symbols[g.rules[rule].lhs] << "\n";
            tb.warnings += w.str();
            rep << w.str();
            continue;
        }
        auto found = set_of.find(bits);
        if (found == set_of.end()) {
            tb.sets.push_back(bits);
            found = set_of.emplace(bits, (int)tb.sets.size()).first;
        }
        st.default_rule = rule;
        st.set = found->second;
    }
    for (const State& st : tb.states)
        tb.entries += (int)(st.reduces.size() + st.shifts.size());
    for (const Rule& r : g.rules)
        tb.actions = std::max(tb.actions, r.action);
    if (tb.states.size() > 65535 || tb.entries > 65535 || g.rules.size() > 65535)
        throw GrammarError(g.source + ": tables exceed 16-bit indices");

    // Readable listing of the automaton.
    std::ostringstream full;
    full << "grammar " << g.name << ": " << g.symbols.size() << " symbols (" << g.terminals
         << " terminals), " << g.rules.size() - 1 << " rules, " << tb.states.size() << " states, "
         << tb.entries << " entries, " << tb.sets.size() << " lookahead sets\n"
         << tb.sr_conflicts << " shift/reduce, " << tb.rr_conflicts << " reduce/reduce conflicts\n"
         << rep.str();
    for (size_t s = 0; s < tb.states.size(); ++s) {
        const State& st = tb.states[s];
        full << "\nstate " << s + 1 << "\n";
        for (const Item& it : st.kernel)
            full << "    " << item_text(g, it) << "\n";
        for (const Entry& e : st.reduces)
            full << "  " << g.symbols[e.symbol] << "  shift, reduce "
                 << (e.target ? "rule " + std::to_string(e.target) : std::string("(accept)"))
                 << "\n";
        for (const Entry& e : st.shifts)
            full << "  " << g.symbols[e.symbol] << "  shift to " << e.target << "\n";
        if (st.default_rule)
            full << "  default: reduce rule " << st.default_rule << " with set " << st.set << "\n";
    }
    tb.report = full.str();
    return tb;
}

// ---------------------------------------------------------------------------
// Output

std::string c_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string comment_text(const std::string& s) {
    std::string out;
    for (char c : s)
        out += c == '\\' ? std::string("<backslash>") : std::string(1, c);
    return out;
}

std::string constant_name(const Grammar& g, int sym) {
    auto it = g.cnames.find(sym);
    if (it != g.cnames.end()) return g.prefix + it->second;
    std::string s = g.symbols[sym];
    if (s.size() > 2 && s.front() == '<' && s.back() == '>') s = s.substr(1, s.size() - 2);
    std::replace(s.begin(), s.end(), '.', '_');
    return is_identifier(s) ? g.prefix + s : std::string();
}

void emit(const Grammar& g, const Tables& tb, const std::string& header_name, std::string& h,
          std::string& cpp) {
    std::ostringstream o;
    std::string ns = g.name + "Grammar";
    o << "// Parser tables of the " << g.name << " grammar, generated by lrgen from " << g.source
      << ".\n// Do not edit: change the grammar and rebuild the tables.\n// clang-format off\n"
      << "#pragma once\n\n#include \"text/ParserTables.h\"\n\nnamespace " << ns << " {\n\n"
      << "// Symbol numbers.\n";
    std::map<std::string, int> used;
    for (size_t s = 0; s < g.symbols.size(); ++s) {
        std::string c = constant_name(g, (int)s);
        if (c.empty()) continue;
        auto [it, fresh] = used.emplace(c, (int)s);
        if (!fresh)
            throw GrammarError(g.source + ": symbols " + g.symbols[it->second] + " and " +
                               g.symbols[s] + " both give the constant " + c +
                               "; name one of them with %cname");
        o << "constexpr int " << c << " = " << s << ";\n";
    }
    const bool families = g.families.size() > 1;
    if (families) {
        o << "\n// Semantic actions, by number.\nnamespace action {\n";
        for (const auto& [number, tag] : g.tags)
            o << "constexpr int " << tag.name << " = " << number << ";\n";
        o << "} // namespace action\n\n// Families of the actions.\nnamespace family {\n";
        for (size_t f = 1; f < g.families.size(); ++f)
            o << "constexpr int " << g.families[f].name << " = " << f << ";\n";
        o << "} // namespace family\n\nconstexpr int last_action = " << tb.actions << ";\n"
          << "// The family of each action number (0: no action has the number).\n"
          << "extern const uint8_t action_family[" << tb.actions + 1 << "];\n"
          << "// The text of each family (\"\" for 0).\n"
          << "extern const char* const family_text[" << g.families.size() << "];\n"
          << "// The family of an action number; 0 for a number outside the grammar.\n"
          << "int family_of(int action);\n";
    }
    o << "\nextern const ParserTables tables;\n\n} // namespace " << ns << "\n";
    h = o.str();

    o.str("");
    int nstates = (int)tb.states.size();
    int nrules = (int)g.rules.size() - 1;
    o << "// Parser tables of the " << g.name << " grammar, generated by lrgen from " << g.source
      << ".\n// Do not edit: change the grammar and rebuild the tables.\n// clang-format off\n"
      << "#include \"" << header_name << "\"\n\nnamespace " << ns << " {\nnamespace {\n\n";
    o << "const char names[" << g.symbols.size() << "][41] = {\n";
    for (size_t s = 0; s < g.symbols.size(); ++s)
        o << "    " << c_string(g.symbols[s]) << ", // " << s << "\n";
    o << "};\n\n// action, length, left-hand side\nconst uint16_t rules[" << nrules << "][3] = {\n";
    for (int r = 1; r <= nrules; ++r) {
        const Rule& rule = g.rules[r];
        o << "    {" << rule.action << ", " << rule.rhs.size() << ", " << rule.lhs << "}, // " << r
          << ": " << comment_text(g.symbols[rule.lhs]) << " ::=";
        for (int x : rule.rhs)
            o << " " << comment_text(g.symbols[x]);
        o << "\n";
    }
    o << "};\n\n// entries, shift-reduce entries, default set, default rule, first entry\n"
      << "const uint16_t states[" << nstates << "][5] = {\n";
    int start = 1;
    for (int s = 0; s < nstates; ++s) {
        const State& st = tb.states[s];
        int n = (int)(st.reduces.size() + st.shifts.size());
        o << "    {" << n << ", " << st.reduces.size() << ", " << st.set << ", " << st.default_rule
          << ", " << start << "}, // " << s + 1 << "\n";
        start += n;
    }
    auto list = [&](const char* type, const char* name, bool symbols) {
        o << "};\n\nconst " << type << " " << name << "[" << std::max(tb.entries, 1) << "] = {\n";
        for (int s = 0; s < nstates; ++s) {
            const State& st = tb.states[s];
            if (st.reduces.empty() && st.shifts.empty()) continue;
            o << "   ";
            for (const std::vector<Entry>* part : {&st.reduces, &st.shifts})
                for (const Entry& e : *part)
                    o << " " << (symbols ? e.symbol : e.target) << ",";
            o << " // " << s + 1 << "\n";
        }
    };
    list("int16_t", "entry_symbols", true);
    list("uint16_t", "entry_targets", false);
    o << "};\n\nconst uint32_t lookahead[" << std::max<size_t>(tb.sets.size(), 1) << "]["
      << tb.words << "] = {\n";
    for (size_t k = 0; k < tb.sets.size(); ++k) {
        o << "    {";
        for (int w = 0; w < tb.words; ++w) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "0x%08xu", (unsigned)tb.sets[k][w]);
            o << (w ? ", " : "") << buf;
        }
        o << "}, // " << k + 1 << "\n";
    }
    if (tb.sets.empty()) o << "    {0},\n";
    o << "};\n\n} // namespace\n\n"
      << "const ParserTables tables = {\n    " << c_string(g.name) << ",\n    {" << nstates << ", "
      << nrules << ", " << nstates + nrules << ", " << g.symbols.size() - g.terminals << ", "
      << tb.entries << ", " << tb.sets.size() << ", " << tb.words << ", " << tb.actions << ", "
      << g.terminals - 1 << ", " << g.symbols.size() - 1 << "},\n"
      << "    names,\n    rules,\n    states,\n    entry_symbols,\n    entry_targets,\n"
      << "    &lookahead[0][0],\n};\n";
    if (families) {
        o << "\nconst uint8_t action_family[" << tb.actions + 1 << "] = {\n";
        for (int a = 0; a <= tb.actions; ++a) {
            auto it = g.tags.find(a);
            o << "    " << (it == g.tags.end() ? 0 : it->second.family) << ", // " << a;
            if (it != g.tags.end())
                o << " " << g.families[it->second.family].name << ":" << it->second.name;
            o << "\n";
        }
        o << "};\n\nconst char* const family_text[" << g.families.size() << "] = {\n";
        for (size_t f = 0; f < g.families.size(); ++f)
            o << "    " << c_string(g.families[f].text) << ", // " << f
              << (f ? " " + g.families[f].name : std::string()) << "\n";
        o << "};\n\nint family_of(int action) {\n"
          << "    return action >= 1 && action <= last_action ? action_family[action] : 0;\n}\n";
    }
    o << "\n} // namespace " << ns << "\n";
    cpp = o.str();
}

// The grammar as a bison input: same rules in the same order, so bison's rule r is
// rule r here; the extra follow terminals of %follow have no bison equivalent.
std::string bison_text(const Grammar& g) {
    std::ostringstream o;
    o << "/* " << g.name << " grammar exported by lrgen from " << g.source << " */\n";
    for (int t = 0; t < g.terminals; ++t)
        o << "%token T" << t << " " << c_string(g.symbols[t]) << "\n";
    o << "%start N" << g.start << "\n%%\n";
    for (size_t r = 1; r < g.rules.size(); ++r) {
        o << "N" << g.rules[r].lhs << ":";
        for (int s : g.rules[r].rhs)
            o << (s < g.terminals ? " T" : " N") << s;
        o << ";\n";
    }
    return o.str();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string("\x01<missing>");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) {
    if (read_file(path) == text) return; // keep the time stamp: no needless rebuilds
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw GrammarError("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool check = false;
    std::string report_path, bison_path;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--check")
            check = true;
        else if (args[i] == "--report" && i + 1 < args.size())
            report_path = args[++i];
        else if (args[i] == "--bison" && i + 1 < args.size())
            bison_path = args[++i];
        else
            files.push_back(args[i]);
    }
    if (files.size() != 3) {
        std::fprintf(
            stderr,
            "usage: lrgen [--check] [--report FILE] [--bison FILE] GRAMMAR OUT.h OUT.cpp\n");
        return 2;
    }
    try {
        Grammar g = read_grammar(files[0]);
        Tables tb = build_tables(g);
        if (!report_path.empty()) write_file(report_path, tb.report);
        if (!bison_path.empty()) write_file(bison_path, bison_text(g));
        if (!tb.warnings.empty()) std::fputs(tb.warnings.c_str(), stderr);
        if (tb.rr_conflicts || tb.sr_conflicts != g.expect) {
            std::fprintf(stderr,
                         "%s: %d shift/reduce conflicts (%d expected), %d reduce/reduce\n%s",
                         files[0].c_str(), tb.sr_conflicts, g.expect, tb.rr_conflicts,
                         tb.report.substr(0, tb.report.find("\nstate 1\n")).c_str());
            return 1;
        }
        std::string h, cpp;
        // The generated source names its header with the folder it lives in, as
        // every include of the project does.
        std::filesystem::path header_path = std::filesystem::path(files[1]).lexically_normal();
        std::string header_name = header_path.filename().string();
        if (header_path.has_parent_path() && header_path.parent_path().has_filename())
            header_name = header_path.parent_path().filename().string() + "/" + header_name;
        emit(g, tb, header_name, h, cpp);
        if (check) {
            bool same_h = read_file(files[1]) == h, same_cpp = read_file(files[2]) == cpp;
            if (!same_h || !same_cpp) {
                std::fprintf(stderr, "%s: tables out of date:%s%s\n", files[0].c_str(),
                             same_h ? "" : (" " + files[1]).c_str(),
                             same_cpp ? "" : (" " + files[2]).c_str());
                return 1;
            }
            std::printf("%s: %zu states, tables up to date\n", files[0].c_str(), tb.states.size());
            return 0;
        }
        write_file(files[1], h);
        write_file(files[2], cpp);
        return 0;
    } catch (const GrammarError& e) {
        std::fprintf(stderr, "lrgen: %s\n", e.what());
        return 1;
    }
}

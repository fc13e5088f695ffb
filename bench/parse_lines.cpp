// Lines per second of the script reader on a generated script of 10^4 lines of
// definitions and expressions: first the lexer, the table-driven grammar and the
// value stack alone (every action skipped), then with the actions filing each
// definition into a parameter table (classified and simplified).  Medians of
// repeated parses (one thread) with their range.
#include <cstdio>
#include <string>

#include "bench/timing.h"
#include "analysis/Formulas.h"
#include "runtime/RTException.h"
#include "script/PDEParser.h"
#include "reader/PDEParserData.h"

namespace {

class GrammarOnly : public PDEParser {
public:
    using PDEParser::PDEParser;
    long reductions = 0;

protected:
    void reduce(int action, int first, int extra) override {
        ++reductions;
        merge_positions(action, first, first + extra);
        for (int i = first + extra; i > first; --i)
            clear_value(i);
    }
};

// The actions, with the DEFINITIONS header opening its section directly.
class WithActions : public PDEParser {
public:
    using PDEParser::PDEParser;

protected:
    void reduce(int action, int first, int extra) override {
        if (action == 66)
            store->open_definitions();
        else
            PDEParser::reduce(action, first, extra);
    }
};

// Times of `repeats` parses of the script; run(store) parses and returns a count
// to report.  False after a failure.
template <class Run>
bool parse_times(int repeats, const BStringVector& script, Run run, long& count,
                 bench::Stats& times) {
    std::vector<double> t;
    for (int r = 0; r < repeats; ++r) {
        ParseProblem problem;
        Formulas formulas(nullptr);
        PDEParserData store(&problem);
        store.formulas = &formulas;
        store.boundaries_seen = true;
        store.builtins.install_coordinate("X", 1);
        store.builtins.install_coordinate("Y", 2);
        if (!store.initialize("generated.pde", &script)) return false;
        const double t0 = bench::now();
        try {
            count = run(store, formulas);
        } catch (const RTException& e) {
            std::printf("parse failed: %s\n", e.message ? e.message : "");
            return false;
        }
        t.push_back(bench::now() - t0);
    }
    times = bench::summarize(t);
    return true;
}

} // namespace

int main() {
    const int lines = 10000;
    char buf[256];
    BStringVector script;
    script.append("TITLE 'generated'");
    script.append("DEFINITIONS");
    for (int i = 1; script.length < lines - 1; ++i) {
        std::snprintf(buf, sizeof buf,
                      "  k%d = %d.5*sin(x/%d)^2 + exp(-y*%d) { comment } - (a%d+b)/(1+x^2)", i, i,
                      i, i, i);
        script.append(buf);
    }
    script.append("END");
    long reductions = 0;
    bench::Stats grammar;
    if (!parse_times(
            7, script,
            [](PDEParserData& store, Formulas&) {
                GrammarOnly parser(&store);
                parser.parse();
                return parser.reductions;
            },
            reductions, grammar))
        return 1;
    std::printf("parse_lines: %d lines, %ld reductions: %s s, %s lines/s (%d runs)\n",
                script.length, reductions, bench::text(grammar, "%.4f").c_str(),
                bench::text(grammar.rate(script.length), "%.0f").c_str(), grammar.runs);

    // Definitions that name the one before: k_i = i.5 + (k_{i-1} - i)/(1 + x^2)^2 - x/i.
    BStringVector defs;
    defs.append("DEFINITIONS");
    defs.append("  k0 = 1");
    for (int i = 1; defs.length < lines - 1; ++i) {
        std::snprintf(buf, sizeof buf, "  k%d = %d.5 + (k%d - %d)/(1 + x^2)^2 - x/%d { note }", i,
                      i, i - 1, i, i);
        defs.append(buf);
    }
    defs.append("END");
    long params = 0;
    bench::Stats actions;
    if (!parse_times(
            7, defs,
            [](PDEParserData& store, Formulas& formulas) {
                WithActions parser(&store);
                parser.parse();
                return (long)formulas.params.count();
            },
            params, actions))
        return 1;
    std::printf("parse_lines (actions): %d lines, %ld parameters: %s s, %s lines/s (%d runs)\n",
                defs.length, params, bench::text(actions, "%.4f").c_str(),
                bench::text(actions.rate(defs.length), "%.0f").c_str(), actions.runs);
    return 0;
}

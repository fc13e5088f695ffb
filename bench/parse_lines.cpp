// Lines per second of the script reader on a generated script of 10^4 lines of
// definitions and expressions.  The statements' actions that this build lacks are
// skipped, so the figure is that of the lexer, the table-driven grammar and the
// value stack alone.
#include <chrono>
#include <cstdio>
#include <string>

#include "runtime/RTException.h"
#include "script/PDEParser.h"
#include "script/PDEParserData.h"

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

} // namespace

int main() {
    const int lines = 10000;
    BStringVector script;
    script.append("TITLE 'generated'");
    script.append("DEFINITIONS");
    char buf[256];
    for (int i = 1; script.length < lines - 1; ++i) {
        std::snprintf(buf, sizeof buf,
                      "  k%d = %d.5*sin(x/%d)^2 + exp(-y*%d) { comment } - (a%d+b)/(1+x^2)", i, i,
                      i, i, i);
        script.append(buf);
    }
    script.append("END");
    const int repeats = 5;
    double best = 1e30;
    long reductions = 0;
    for (int r = 0; r < repeats; ++r) {
        ParseProblem problem;
        PDEParserData store(&problem);
        if (!store.initialize("generated.pde", &script)) return 1;
        GrammarOnly parser(&store);
        auto t0 = std::chrono::steady_clock::now();
        try {
            parser.parse();
        } catch (const RTException& e) {
            std::printf("parse failed: %s\n", e.message ? e.message : "");
            return 1;
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
        reductions = parser.reductions;
    }
    std::printf("parse_lines: %d lines, %ld reductions, best of %d: %.4f s, %.0f lines/s\n",
                script.length, reductions, repeats, best, script.length / best);
    return 0;
}

// The script lexer and parser on arbitrary script text: the input is one script
// (its INCLUDE directives may name the scratch files "a.inc" and "b.inc", which
// hold the input's halves).  Every failure must be a script error with a position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "expr/Formulas.h"
#include "fuzz/FuzzSupport.h"
#include "runtime/RTException.h"
#include "script/PDEParser.h"
#include "script/PDEParserData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_logs();
    size_t half = size / 2;
    fuzz::put_file("a.inc", data, half);
    fuzz::put_file("b.inc", data + half, size - half);
    std::string path = fuzz::put_file("main.pde", data, size);
    ParseProblem problem;
    problem.folder = fuzz::scratch_folder() + "/";
    problem.stage = 2;
    Formulas formulas(nullptr); // definitions are filed into its parameter table
    PDEParserData store(&problem);
    store.formulas = &formulas;
    store.eof_check = true;
    if (!store.initialize(path.c_str())) return 0;
    PDEParser parser(&store);
    try {
        parser.parse();
    } catch (const RTException& e) {
        if (e.category != stop_parse) std::abort();
    }
    return 0;
}

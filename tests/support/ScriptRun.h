// Test helper: a script written to a fresh folder and read by the parse step of a
// run into a fresh problem object, with the stop's message and position when the
// script fails.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "analysis/Formulas.h"
#include "domain/Domain.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "script/ParseStep.h"
#include "text/BFile.h"
#include "trees/IDRecord.h"
#include "support/TempDirTest.h"

struct ScriptRun : TempDirTest {
    JobRecord job;
    BFile graphics; // the run's graphics file, run.pg8 in the folder
    std::unique_ptr<PDEData> pd;
    std::string message; // of the stop; empty when the script was read
    int line = 0, column = 0;

    // Reads the script (written as run.pde); true when it reads to its end.
    bool read(const std::string& text, const char* name = "run.pde") {
        message.clear();
        line = column = 0;
        job.script_path = write_file(name, text).c_str();
        pd.reset();
        pd = std::make_unique<PDEData>(&job, "run", (dir.string() + "/").c_str(), 1, false);
        graphics.close();
        graphics.create(32768, (dir / "run.pg8").string().c_str());
        pd->graphics = &graphics;
        try {
            ScriptParse::parse_script(*pd);
        } catch (const RTException& e) {
            message = e.message ? e.message : "(no message)";
            if (e.position) {
                line = e.position->start_line;
                column = e.position->start_column;
            }
            return false;
        }
        return true;
    }
    Formulas& formulas() { return *pd->formulas; }
    Domain& domain() { return *pd->domain; }
    // The record of a script name (upper case).
    const IDRecord* symbol(const char* name) const {
        return static_cast<const IDRecord*>(pd->symbols.find(name, (int)std::strlen(name)));
    }
    // The default definition of a parameter.
    const Tree* definition(const char* name) {
        const IDRecord* r = symbol(name);
        return r && r->number ? formulas().params.record(r->number).def : nullptr;
    }
};

// A closed unit square as the domain of a script.
inline const char* unit_square() {
    return "BOUNDARIES\n  REGION 1\n    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
}

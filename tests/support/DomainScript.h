// Test helper: a script read into a fresh problem, and its domain built
// through the grid step's services, with the error of a failed step kept.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "domain/Domain.h"
#include "geometry/DomainAnalysis.h"
#include "geometry/SizeFeatures.h"
#include "job/Control.h"
#include "job/GridDomain.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "script/ParseStep.h"
#include "solve/SolveStep.h"
#include "text/BFile.h"
#include "support/TempDirTest.h"

// Runs with the floating-point traps of the engine's threads armed.
struct DomainScript : TempDirTest {
    JobRecord job;
    BFile graphics; // the run's graphics file, run.pg8 in the folder
    std::unique_ptr<PDEData> pd;
    std::unique_ptr<ProblemGeometry> geometry;
    std::string error;  // message of the failed step
    int error_line = 0; // its script line (0 without a position)
    int error_category = 0;

    void SetUp() override {
        TempDirTest::SetUp();
        feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    }
    void TearDown() override {
        fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
        TempDirTest::TearDown();
    }

    ~DomainScript() override {
        geometry.reset();
        pd.reset();
        if (job.job_log) std::fclose(job.job_log);
    }

    // What the job's log holds so far.
    std::string job_log_text() {
        if (!job.job_log) return "";
        std::fflush(job.job_log);
        std::ifstream in(dir / "job_log.txt");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    Domain& domain() { return *pd->domain; }
    DomainContext& context() { return geometry->context; }

    // Reads the script into a new problem (a batch child when asked): the
    // domain as the reader leaves it.  False with the error on a failure.
    bool read(const std::string& text, bool batch = false) {
        geometry.reset();
        pd.reset();
        job.script_path = (dir / "run.pde").string().c_str();
        if (!job.job_log) job.job_log = std::fopen((dir / "job_log.txt").c_str(), "w");
        write_file("run.pde", text);
        pd = std::make_unique<PDEData>(&job, "run", (dir.string() + "/").c_str(), 1, batch);
        graphics.close();
        graphics.create(32768, (dir / "run.pg8").string().c_str());
        pd->graphics = &graphics;
        return attempt([&] {
            Control::preset(*pd);
            ScriptParse::parse_script(*pd);
            Control::size_defaults(*pd);
            geometry = std::make_unique<ProblemGeometry>(*pd);
        });
    }

    // Reads the script and builds its domain by its dimension; with features
    // the size features too.
    bool build(const std::string& text, bool features = false, bool full_loops = false) {
        if (!read(text)) return false;
        return attempt([&] {
            DomainAnalysis a(domain(), context());
            a.full_loops = full_loops;
            a.phoney_sheets();
            if (pd->dimension == 1)
                a.build_1d_domain();
            else
                a.build_2d_domain();
            if (features) {
                SizeFeatures f(domain(), context());
                f.full_loops = full_loops;
                f.build_features(pd->NGRID, 0);
            }
        });
    }

    // The magic parameters of the script looked up, as the parse step does.
    void find_magic() {
        static const char* const names[6] = {"ERRLIM", "XERRLIM", "TERRLIM",
                                             "ORDER",  "REGRID",  "CELL_LIMIT"};
        for (int i = 0; i < 6; i++)
            pd->magic[i] = Control::find_magic(*pd, names[i]);
    }

    // After read, inside attempt: the magic parameters, the grid and analysis
    // steps of a run; with the solve's set-up also the SELECT overrides, the
    // quadrature rules and the solution sized (returned; null without).
    SolutionSet* grid_and_analyse(bool setup_solve) {
        find_magic();
        EXPECT_EQ(Control::do_gridgen(*pd), 6);
        EXPECT_EQ(Control::do_analyze(*pd), 7);
        if (!setup_solve) return nullptr;
        Control::check_select_override(*pd);
        SolveStep::set_quadratures(*pd);
        return &SolveStep::size_solution(*pd);
    }

    template <class Body> bool attempt(Body body) {
        error.clear();
        error_line = error_category = 0;
        try {
            body();
            return true;
        } catch (const RTException& e) {
            error = e.message ? e.message : "";
            error_line = e.position ? e.position->start_line : 0;
            error_category = e.category;
            return false;
        }
    }
};

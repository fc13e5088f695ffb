// Test helper for the solvers: a stand-in error measure (every live cell gets
// the same error) installed in the measure slots for a scope, and a job log
// captured in a temporary file.
#pragma once

#include <cstdio>
#include <string>

#include "assembly/SolutionSet.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "solve/SolveSlots.h"
#include "support/LogCapture.h"

class StandInMeasure {
public:
    // The error every cell gets.
    static inline double error = 0;
    static inline int calls = 0;

    StandInMeasure(double e = 0) {
        error = e;
        calls = 0;
        saved = error_measure_slots;
        error_measure_slots.measure_ss = &measure;
        error_measure_slots.max_measure = &largest;
    }
    ~StandInMeasure() { error_measure_slots = saved; }
    StandInMeasure(const StandInMeasure&) = delete;
    StandInMeasure& operator=(const StandInMeasure&) = delete;

private:
    ErrorMeasureSlots saved;
    static double measure(PDEData& pd, SolutionSet&, int, double, const NVector&) {
        calls++;
        CompMesh& m = *pd.mesh;
        m.measure.resize(m.ncells, m.ncells);
        m.measure.fill(error);
        return error;
    }
    static double largest(PDEData&) { return error; }
};

// The job log of a record in a temporary file.
struct JobLog {
    JobRecord& job;
    FILE* file = tmpfile();
    explicit JobLog(JobRecord& j) : job(j) { job.job_log = file; }
    ~JobLog() {
        job.job_log = nullptr;
        fclose(file);
    }
    JobLog(const JobLog&) = delete;
    JobLog& operator=(const JobLog&) = delete;
    std::string text() const { return LogCapture::read_all(file); }
};

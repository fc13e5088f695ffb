// Test helper for the solvers: a job log captured in a temporary file.
#pragma once

#include <cstdio>
#include <string>

#include "assembly/SolutionSet.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "support/LogCapture.h"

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

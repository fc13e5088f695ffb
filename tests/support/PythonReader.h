// Test helper: Debian's interpreter (/usr/bin/python3, where python3-netcdf4,
// python3-vtk9 and python3-meshio install) running a reader script on files a
// test wrote, its output captured.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// True when every module of the comma-separated list imports.
inline bool have_python_modules(const std::string& modules) {
    const std::string cmd = "/usr/bin/python3 -c 'import " + modules + "' > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

struct PythonRun {
    int status = -1;
    std::string output; // standard output and error
};

// Runs the script with the arguments (each quoted) in the folder dir.
inline PythonRun run_python(const std::filesystem::path& dir, const std::string& script,
                            const std::string& args) {
    const std::filesystem::path file = dir / "reader.py", out = dir / "reader.out";
    std::ofstream(file) << script;
    const std::string cmd =
        "/usr/bin/python3 " + file.string() + " " + args + " > " + out.string() + " 2>&1";
    PythonRun r;
    r.status = std::system(cmd.c_str());
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    r.output = s.str();
    return r;
}

// Test helper: a sample script of samples/ as text, its PLOTS sections left
// out (this build's reader refuses them).
#pragma once

#include <fstream>
#include <string>

inline std::string sample_without_plots(const std::string& file) {
    std::ifstream in(std::string(MORVANE_SAMPLES) + "/" + file);
    std::string text, line;
    bool plots = false;
    while (std::getline(in, line)) {
        const std::string word = line.substr(0, line.find_first_of(" \t"));
        if (word == "PLOTS") plots = true;
        if (word == "END") plots = false;
        if (!plots) text += line + "\n";
    }
    return text;
}

// The one- and two-dimensional samples, which this build meshes and analyses.
inline constexpr const char* meshed_samples[] = {
    "heat_square.pde",    "heat_transient.pde",   "coupled_two.pde",    "axisymmetric.pde",
    "poisson_square.pde", "disk_arc.pde",         "annulus.pde",        "two_regions.pde",
    "interval_1d.pde",    "materials_staged.pde", "periodic_strip.pde", "curved_paths.pde",
    "stokes_channel.pde"};

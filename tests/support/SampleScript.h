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

// Test helper: a global system numbered by hand: one field variable "u" over n
// coefficients, rows 1..I interior and I+1..I+B boundary (row r is
// coefficient r), then G global and K constraint rows; entries and right
// sides are set by row number, and the user-interface questions are recorded.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "support/RecordingServices.h"
#include "support/ThreadLog.h"
#include "system/MasterMatrix.h"

struct QuestionServices : RecordingServices {
    std::vector<std::string> questions;
    void pause_quit(const char*, const char* message) override { questions.emplace_back(message); }
};

struct HandSystem {
    QuestionServices ui;
    ThreadLog log;
    MasterMatrix mm;
    SolverControls controls;

    HandSystem(int I, int B, int G = 0, int K = 0) {
        controls.names.resize(1 + G + K, 1 + G + K);
        controls.names[1].set("u");
        mm.set_controls(controls);
        const int V = 1 + G + K;
        mm.reset();
        mm.VCRowmap.Resize(V, V);
        for (int v = 1; v <= V; v++) {
            const int n = v == 1 ? I + B : 1;
            mm.VCRowmap[v].resize(n, n);
            mm.VCRowmap[v].fill(0);
        }
        mm.global_rows.resize(G, G);
        mm.constraint_rows.resize(K, K);
        for (int r = 1; r <= I; r++)
            mm.map_unknown('I', 1, r);
        for (int r = I + 1; r <= I + B; r++)
            mm.map_unknown('B', 1, r);
        for (int j = 1; j <= G; j++)
            mm.map_unknown('G', 1 + j, j);
        for (int j = 1; j <= K; j++)
            mm.map_unknown('K', 1 + G + j, j);
        mm.map_matrix();
    }
    // Refreshes the copied controls (after a change to them).
    void apply() { mm.set_controls(controls); }
    void put(int r, int c, double x) { mm.Tmx.add_element(r, c, x); }
    double at(int r, int c) const { return mm.Tmx.get_element(r, c); }
    std::string text() { return log.text(); }
    // Occurrences of s in the thread's log.
    int count(const std::string& s) {
        const std::string t = text();
        int n = 0;
        for (size_t p = t.find(s); p != std::string::npos; p = t.find(s, p + 1))
            n++;
        return n;
    }
};

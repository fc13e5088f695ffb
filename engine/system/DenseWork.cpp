/*
 * Names the work arrays of the dense reports and sorts eigenvalue pairs by modulus in place.
 */
#include "system/DenseWork.h"

#include <cmath>
#include <utility>

DenseWork::DenseWork() {
    matrices[5].name = "dense system";
    vectors[0].name = "LambdaR";
    vectors[1].name = "LambdaI";
    pivots.name = "pivots";
}

void DenseWork::sort_eigenvalues(DVector& re, DVector& im) {
    // Entries past the shorter of the two lengths stay where they are.
    const int n = std::min(re.length(), im.length());
    auto modulus = [&](int i) { return std::hypot(re[i], im[i]); };
    for (int i = 1; i < n; i++)
        for (int j = i + 1; j <= n; j++)
            if (modulus(j) < modulus(i)) {
                std::swap(re[i], re[j]);
                std::swap(im[i], im[j]);
            }
}

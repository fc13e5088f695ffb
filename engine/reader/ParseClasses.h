// What classification reads while a script is parsed: the definitions and tables
// filed so far for the region and layer being read.  No mesh, transfer or fit
// record exists yet, so those answers are the parse-time ones (transfer values are
// given, fits have no definitions yet).
#pragma once

#include "symbolic/Classifier.h"

class PDEParserData;

class ParseClasses : public ClassifierContext {
public:
    explicit ParseClasses(PDEParserData& store) : d(store) {}

    int dimension() const override;
    bool complex_eigenvalues() const override { return false; }
    bool moving_mesh() const override { return false; }
    bool transfer_given(int, int) const override { return true; }
    Tree* parameter_definition(int n) const override;
    Tree* function_definition(int n) const override { return parameter_definition(n); }
    Tree* fit_definition(int, int) const override { return nullptr; }
    int table_coordinate(int n, int k) const override;
    uint8_t array_rhs_class(int n) const override;
    Tree* indexed_element(const Tree*) override { return nullptr; }
    bool uses_regional_parameter(const Tree*) const override { return false; }
    Tree* complexify(Tree* operand) override { return operand; }

private:
    PDEParserData& d;
};

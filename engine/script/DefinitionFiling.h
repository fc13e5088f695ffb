// How definitions are filed into the problem's parameter table: shared by the
// definition, staged-value and SELECT actions.
#pragma once

class Formulas;
class PDEParserData;
struct PDEValue;

// The problem's parameter record; a positioned error when the parse has none.
Formulas& definitions_record(PDEParserData& d, const PDEValue& at);
// name = value: a global, material or regional definition of the name in n with the
// tree of v (taken).  With a result slot, v moves into it naming the symbol (integer 0).
void define_parameter(PDEParserData& d, PDEValue* result, PDEValue& n, PDEValue& v);
// name = "text" (DEFINITIONS only); s's text is copied, s moves into n (integer 2).
void define_string(PDEParserData& d, PDEValue& n, PDEValue& s);

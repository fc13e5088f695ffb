// The semantic actions of the script grammar.
#pragma once

class PDEParser;

namespace PDEParserActions {

// Runs action (1 to ScriptGrammar::last_action) over the count entries of the reduced
// phrase, from first: the module of the action's family carries it out.
void run(PDEParser& parser, int action, int first, int count);

// The statement family that names an action in messages ("" for none).
const char* family(int action);

} // namespace PDEParserActions

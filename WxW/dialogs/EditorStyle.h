// What every script editor shares: the one editor font, its native
// description, and the five colours by name (normal, keyword, string, comment,
// selection), with the error-highlight colour.  The preferences read and set
// them; the editors take them when they are (re)initialised.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>

#include "containers/BString.h"

namespace EditorStyle {

wxFont& font();
// The native description of the font as last set.
wxString& font_text();
// The system font at 10 points, weight 400: the font of a start without [EDITFONT].
void set_default_font();
// The five colours of the preferences record when its EDITCOLORS flag is set,
// else the defaults; index 0 normal ... 4 selection.
wxColour colour(int index);
wxColour default_colour(int index);
wxColour error_colour();

// The preferences file's hooks ([EDITFONT]): face converted to ASCII with "_"
// for every other character.
void getfont(BString& face, int& size, int& weight, int& italic);
void setfont(const char* face, int size, int weight, int italic);
// Installs getfont and setfont as the preferences file's hooks.
void install_config_hooks();

} // namespace EditorStyle

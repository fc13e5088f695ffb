/*
 * Holds the single editor font with its native description, and picks editor colours from the
 * settings or from built-in names. The getfont and setfont functions translate between that font
 * and plain values. Once install_config_hooks has run, Config reaches the font through them.
 */
#include "dialogs/EditorStyle.h"

#include <string>

#include "dialogs/ProgramFonts.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"
#include "style/ColorNameTable.h"

namespace EditorStyle {

namespace {

const char* const default_names[5] = {"black", "red3", "mediumblue", "darkgreen", "grey75"};

wxColour named(const char* name) {
    const RGB c = ColorNameTable::rgb_of(name);
    return wxColour(c.red, c.green, c.blue);
}

} // namespace

wxFont& font() {
    // Created on the first call, so no font object is built before the toolkit has started.
    static wxFont f;
    return f;
}

wxString& font_text() {
    static wxString t;
    return t;
}

void set_default_font() {
    system_font(font(), 400, 10);
    font_text() = font().GetNativeFontInfoDesc();
}

wxColour default_colour(int index) {
    // An index outside 0 to 4 yields entry 0, black.
    return named(default_names[index < 0 || index > 4 ? 0 : index]);
}

wxColour colour(int index) {
    const Config* c = global_data.config;
    // The record stores flat red, green, blue triples: index 2 reads elements 6, 7 and 8.
    if (c && c->colors_set && index >= 0 && index < 5)
        return wxColour(c->colors[3 * index], c->colors[3 * index + 1], c->colors[3 * index + 2]);
    return default_colour(index);
}

wxColour error_colour() {
    return named("red");
}

void getfont(BString& face, int& size, int& weight, int& italic) {
    const wxFont& f = font();
    // With no valid font the caller's values stay untouched.
    if (!f.IsOk()) return;
    std::string ascii;
    for (wxUniChar ch : f.GetFaceName())
        ascii += ch.GetValue() < 128 && ch.GetValue() >= 32 ? (char)ch.GetValue() : '_';
    face.set(ascii.c_str());
    size = f.GetPointSize();
    weight = f.GetNumericWeight();
    italic = f.GetStyle() == wxFONTSTYLE_ITALIC ? 1 : 0;
}

void setfont(const char* face, int size, int weight, int italic) {
    wxFont& f = font();
    // The setters below need a valid font to work on. A size or weight out of range is replaced,
    // so weight 1200 becomes 400.
    if (!f.IsOk()) system_font(f, 400, 10);
    f.SetPointSize(size > 0 ? size : 10);
    f.SetNumericWeight(weight >= 1 && weight <= 1000 ? weight : 400);
    f.SetStyle(italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
    f.SetFaceName(wxString::FromUTF8(face ? face : ""));
    font_text() = f.GetNativeFontInfoDesc();
}

void install_config_hooks() {
    Config::get_editor_font = &getfont;
    Config::set_editor_font = &setfont;
}

} // namespace EditorStyle

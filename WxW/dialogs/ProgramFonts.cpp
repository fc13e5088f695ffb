/*
 * Derives the shared window fonts from the system font; each starts from a fresh copy, so build
 * must run before they are used.
 */
#include "dialogs/ProgramFonts.h"

#include <wx/settings.h>

ProgramFonts program_fonts;

void system_font(wxFont& font, int weight, int size) {
    font = wxSystemSettings::GetFont(wxSYS_SYSTEM_FONT);
    font.SetNumericWeight(weight);
    if (size > 0) font.SetPointSize(size);
}

void ProgramFonts::build() {
    system_font(plot_window, 700, 8);
    system_font(gauge, 700, 0);
    system_font(small_status, 400, 6);
    system_font(normal, 400, 10);
    system_font(large, 700, 12);
}

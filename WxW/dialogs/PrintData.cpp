/*
 * Holds one shared pair of print records; create releases the old pair first, so it may be called
 * again.
 */
#include "dialogs/PrintData.h"

#include <wx/cmndata.h>

PrintData& print_data() {
    static PrintData p;
    return p;
}

void PrintData::create() {
    release();
    print = new wxPrintData;
    print->SetPaperId(wxPAPER_LETTER);
    // Copies the print data, so the paper size must be set before.
    page_setup = new wxPageSetupDialogData(*print);
    page_setup->SetMarginTopLeft(wxPoint(15, 15));
    page_setup->SetMarginBottomRight(wxPoint(15, 15));
}

void PrintData::release() {
    delete page_setup;
    page_setup = nullptr;
    delete print;
    print = nullptr;
}

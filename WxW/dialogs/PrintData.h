// The program-wide print data and page-setup data (15 mm margins), made at
// start-up and deleted at shutdown.
#pragma once

class wxPrintData;
class wxPageSetupDialogData;

struct PrintData {
    wxPrintData* print = nullptr;
    wxPageSetupDialogData* page_setup = nullptr;

    void create();
    void release();
};

PrintData& print_data();

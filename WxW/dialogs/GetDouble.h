// Number entry of the window form (ASK USER): a text-entry dialog asked until
// its text reads as a number.  User-interface thread only; other threads reach
// it through task GETDOUBLE.
#pragma once

class wxWindow;

// value holds the default on entry and the number on return; always true.
bool Get_Double(wxWindow* parent, double& value, const char* caption, const char* message);

// The OpenGL view of a pane's OpenGL plot (its main list's OpenGL records):
// a perspective view that the keys, the mouse, the wheel and the spin timer
// turn, tilt, pan and zoom.
#pragma once

#include <wx/glcanvas.h>
#include <wx/timer.h>

class PlotWindow;

class GLContext : public wxGLContext {
public:
    explicit GLContext(wxGLCanvas* canvas) : wxGLContext(canvas) {}
    ~GLContext() override = default;
};

class GLCanvas : public wxGLCanvas {
public:
    GLCanvas(PlotWindow* parent, wxWindowID id);
    ~GLCanvas() override;

    float view_scale = 1.3f;
    float turn = 5, tilt = 300; // degrees
    wxTimer spin_timer;
    float spin_interval = 100; // milliseconds
    float pan_x = 0, pan_y = 0;
    GLContext* context = nullptr;
    PlotWindow* pane;

    static constexpr int timer_id = 6000;
    // The last mouse position of a drag, shared by every canvas.
    static float last_x, last_y;

    // n zoom steps in (n > 0) or out (n < 0); 0 resets the scale.
    void zoom(int n);
    void makecurrent();
    void pan(float dx, float dy);
    // The key handler (also reached through the pane's key hook).
    void keydown(wxKeyEvent& e);

private:
    bool gl_ready = false; // the initial OpenGL state is set
    void resize(wxSizeEvent&);
    void paint(wxPaintEvent&);
    void mouse(wxMouseEvent&);
    void wheel(wxMouseEvent&);
    void rightup(wxMouseEvent&);
    void doubleclick(wxMouseEvent&);
    void spin(wxTimerEvent&);
    wxDECLARE_EVENT_TABLE();
};

// Drains the OpenGL error queue into the log.
void CheckGLError();

/*
 * Draws the main list of a pane's plot in perspective and turns keys, mouse, wheel and timer ticks
 * into changes of the view. The handlers alter a few numbers (scale, two angles, pan, spin
 * interval) and ask for a repaint; paint() rebuilds both matrices from them each time, so no
 * matrix carries over from one frame to the next. The context is made with the canvas, but its
 * state is set by the first paint, which sets gl_ready.
 */
#include "views/GLCanvas.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

#include <wx/dcclient.h>
#include <wx/statbox.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "containers/Bounds.h"
#include "lists/PageList.h"
#include "runtime/Platform.h"
#include "views/PlotWindow.h"
#include "views/WPlayList.h"

float GLCanvas::last_x = 0, GLCanvas::last_y = 0;

// clang-format off
wxBEGIN_EVENT_TABLE(GLCanvas, wxGLCanvas)
    EVT_SIZE(GLCanvas::resize)
    EVT_PAINT(GLCanvas::paint)
    EVT_KEY_DOWN(GLCanvas::keydown)
    EVT_MOUSE_EVENTS(GLCanvas::mouse)
    EVT_MOUSEWHEEL(GLCanvas::wheel)
    EVT_RIGHT_UP(GLCanvas::rightup)
    EVT_LEFT_DCLICK(GLCanvas::doubleclick)
    EVT_TIMER(GLCanvas::timer_id, GLCanvas::spin)
wxEND_EVENT_TABLE()
    // clang-format on

    void CheckGLError() {
    // The same code twice running ends the loop, since glGetError can go on returning an error
    // that does not clear, as when no context is current. Two different queued errors are logged
    // one after the other.
    GLenum previous = GL_NO_ERROR;
    for (;;) {
        const GLenum code = glGetError();
        if (code == GL_NO_ERROR) return;
        if (code == previous) {
            wxLogError("OpenGL error state couldn't be reset.");
            return;
        }
        wxLogError("OpenGL error %d", int(code));
        previous = code;
    }
}

GLCanvas::GLCanvas(PlotWindow* parent, wxWindowID id)
    : wxGLCanvas(parent->caption, id, static_cast<const int*>(nullptr), wxDefaultPosition,
                 wxDefaultSize, wxCLIP_CHILDREN | wxFULL_REPAINT_ON_RESIZE, "GLCanvas"),
      spin_timer(this, timer_id), pane(parent) {
    // The software renderer raises floating-point flags of its own.
    FPTrapMask masked;
    context = new GLContext(this);
    // The context can be made current only once the window is realised; the
    // initial state is set at the first paint.
}

GLCanvas::~GLCanvas() {
    FPTrapMask masked;
    delete context;
    spin_timer.Stop();
}

// Does nothing while the window is off screen, because a context can be made current only on a
// realised window.
void GLCanvas::makecurrent() {
    FPTrapMask masked;
    if (context && IsShownOnScreen()) SetCurrent(*context);
}

namespace {

void initial_state() {
    glClearColor(1, 1, 1, 1);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_LIGHTING);
    CheckGLError();
}

} // namespace

void GLCanvas::paint(wxPaintEvent&) {
    // Made before any return: a paint handler must create its paint context even when it draws
    // nothing.
    wxPaintDC dc(this);
    PageList* pages = pane->pages();
    if (!pages || !context) return;
    FPTrapMask masked;
    SetCurrent(*context);
    if (!gl_ready) {
        initial_state();
        gl_ready = true;
    }
    const wxSize s = GetClientSize();
    glViewport(0, 0, s.x, s.y);
    WPlayList player(s.x, s.y, pane->line_width);
    Bounds box;
    box.clear();
    DrawList* main = pages->list(1);
    WPlayList::boundbox(box, main);
    box.update();
    // The eye's distance from the origin, which also scales the clip planes: largest 1 and max.z
    // 0.5 give 2.5, with planes at 1.25 and 125.
    const float d = float(2 * box.largest + box.max.z);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(50, 1, d * 0.5, d * 50);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 0, d, 0, 0, 0, 0, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    // OpenGL applies the last call first: the box's centre moves to the origin, then comes the
    // scale, the tilt about x, the turn about y and last the pan. The pan therefore follows the
    // window's axes however the plot is turned.
    glTranslatef(pan_x, -pan_y, 0);
    // Adding 360 first keeps small negative angles in range: -1 becomes 359, and 364 becomes 4.
    turn = std::fmod(turn + 360, 360.0f);
    tilt = std::fmod(tilt + 360, 360.0f);
    glRotatef(turn, 0, 1, 0);
    glRotatef(tilt, 1, 0, 0);
    glScalef(view_scale, view_scale, view_scale);
    glTranslated(-box.centre.x, -box.centre.y, -box.centre.z);
    player.replay_gl(main);
    glPopMatrix();
    glFlush();
    SwapBuffers();
}

void GLCanvas::keydown(wxKeyEvent& e) {
    if (e.ControlDown()) {
        e.Skip();
        return;
    }
    const int k = e.GetKeyCode();
    if (e.AltDown()) {
        if (k == 83 || k == 84 || k == 115 || k == 116)
            Refresh(false);
        else
            e.Skip();
        return;
    }
    switch (k) {
    case WXK_ESCAPE:
    case WXK_SPACE:
        if (spin_timer.IsRunning())
            spin_timer.Stop();
        else
            spin_timer.Start(int(spin_interval));
        break;
    case ',':
        // The speed keys work only during a spin; starting the running timer again gives it the
        // new interval. From 100 ms a comma makes 120 and a full stop 83, within 1 to 1000.
        if (!spin_timer.IsRunning()) break;
        spin_interval = std::min(1.2f * spin_interval, 1000.0f);
        spin_timer.Start(int(spin_interval));
        break;
    case '.':
        if (!spin_timer.IsRunning()) break;
        spin_interval = std::max(spin_interval / 1.2f, 1.0f);
        spin_timer.Start(int(spin_interval));
        break;
    case '0':
        if (e.ShiftDown())
            pan_x = pan_y = 0;
        else
            view_scale = 1.3f;
        break;
    case 'D':
        turn += 1;
        break;
    case 'U':
        turn -= 1;
        break;
    case 'L':
        tilt -= 1;
        break;
    case 'R':
        tilt += 1;
        break;
    case 'Z':
        view_scale *= 1.1f;
        break;
    case 'M':
        view_scale /= 1.1f;
        break;
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
        // pan() asks for the repaint itself, so the arrow keys return early.
        pan(-1, 0);
        return;
    case WXK_UP:
    case WXK_NUMPAD_UP:
        pan(0, -1);
        return;
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
        pan(1, 0);
        return;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
        pan(0, 1);
        return;
    default:
        e.Skip();
        return;
    }
    Refresh(false);
}

// One step is 0.05 units; a positive dy moves the plot down, as paint() negates pan_y.
void GLCanvas::pan(float dx, float dy) {
    pan_x += 0.05f * dx;
    pan_y += 0.05f * dy;
    Refresh(false);
}

void GLCanvas::mouse(wxMouseEvent& e) {
    e.Skip();
    const bool shift = wxGetKeyState(WXK_SHIFT);
    if (!e.LeftIsDown()) return;
    if (e.GetEventType() == wxEVT_MOTION) {
        const float dx = float(e.GetX()) - last_x, dy = float(e.GetY()) - last_y;
        if (shift) {
            pan(0.25f * dx, 0.25f * dy);
        } else {
            turn += 0.5f * dx;
            tilt += 0.5f * dy;
            Refresh(false);
        }
    }
    // Stored on the press as well as on each motion, so a drag's first step is measured from where
    // the button went down. A motion of 20 pixels turns by 10 degrees, or with Shift pans by 0.25.
    last_x = float(e.GetX());
    last_y = float(e.GetY());
}

// At most one of the loops runs: 2 multiplies the scale by 1.21, and -2 divides it by as much.
void GLCanvas::zoom(int n) {
    if (n == 0) view_scale = 1.3f;
    for (int i = 0; i < n; ++i)
        view_scale *= 1.1f;
    for (int i = 0; i < -n; ++i)
        view_scale /= 1.1f;
    Refresh(false);
}

void GLCanvas::wheel(wxMouseEvent& e) {
    if (e.GetWheelRotation() > 0)
        view_scale *= 1.1f;
    else
        view_scale /= 1.1f;
    Refresh(false);
}

void GLCanvas::rightup(wxMouseEvent& e) {
    pane->OnRightUp(e);
}

void GLCanvas::doubleclick(wxMouseEvent& e) {
    SetFocus();
    pane->OnLeftDClick(e);
}

void GLCanvas::spin(wxTimerEvent&) {
    // At the initial 100 ms a full turn takes 90 ticks, or 9 seconds; paint() wraps the angle.
    turn += 4;
    Refresh(false);
}

void GLCanvas::resize(wxSizeEvent& e) {
    e.Skip();
    if (!IsShownOnScreen()) return;
    const wxSize s = e.GetSize();
    if (context) {
        FPTrapMask masked;
        SetCurrent(*context);
        if (s.x <= 0 || s.y <= 0)
            glViewport(0, 0, 1, 1);
        else
            glViewport(0, 0, s.x, s.y);
    }
    Update();
}

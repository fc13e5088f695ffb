// The visible part of a display list's page when a plot pane is zoomed: the
// square from the origin to origin + span, in page units.
#pragma once

struct ZoomBox {
    float zoom = 1;
    float span = 1;
    float origin_x = 0, origin_y = 0;
    float centre_x = 0.5f, centre_y = 0.5f;

    void reset() { *this = ZoomBox(); }
    // Halves the span about the point (no clamping).
    void zoom_in(float x, float y);
    // Only while zoomed in: doubles the span about the point, kept inside the
    // page where it fits.
    void zoom_out(float x, float y);
    // Shift the square by at most a tenth of its half span, stopping at the
    // page edge.
    void scroll_left();
    void scroll_right();
    void scroll_down();
    void scroll_up();
};

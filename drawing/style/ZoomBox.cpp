#include "style/ZoomBox.h"

#include <algorithm>

void ZoomBox::zoom_in(float x, float y) {
    centre_x = x;
    centre_y = y;
    span /= 2;
    zoom *= 2;
    origin_x = centre_x - span / 2;
    origin_y = centre_y - span / 2;
}

void ZoomBox::zoom_out(float x, float y) {
    if (!(zoom > 1)) return;
    zoom /= 2;
    span *= 2;
    const float h = span / 2;
    origin_x = std::min(std::max(x - h, 0.0f) + 2 * h, 1.0f) - 2 * h;
    origin_y = std::min(std::max(y - h, 0.0f) + 2 * h, 1.0f) - 2 * h;
    centre_x = origin_x + h;
    centre_y = origin_y + h;
}

namespace {

// Moves origin and centre of one axis by a tenth of the half span, at most to
// the page edge (0 when down, 1 when up).
void shift(float& origin, float& centre, bool down) {
    const float h = centre - origin;
    const float d = down ? -std::min(0.1f * h, origin) : std::min(0.1f * h, 1 - (centre + h));
    origin += d;
    centre += d;
}

} // namespace

void ZoomBox::scroll_left() {
    shift(origin_x, centre_x, true);
}

void ZoomBox::scroll_right() {
    shift(origin_x, centre_x, false);
}

void ZoomBox::scroll_down() {
    shift(origin_y, centre_y, true);
}

void ZoomBox::scroll_up() {
    shift(origin_y, centre_y, false);
}

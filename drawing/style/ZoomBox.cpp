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

void ZoomBox::scroll_left() {
    float d = std::min(0.1f * (centre_x - origin_x), origin_x);
    origin_x -= d;
    centre_x -= d;
}

void ZoomBox::scroll_right() {
    float h = centre_x - origin_x;
    float d = std::min(0.1f * h, 1 - (centre_x + h));
    origin_x += d;
    centre_x += d;
}

void ZoomBox::scroll_down() {
    float d = std::min(0.1f * (centre_y - origin_y), origin_y);
    origin_y -= d;
    centre_y -= d;
}

void ZoomBox::scroll_up() {
    float h = centre_y - origin_y;
    float d = std::min(0.1f * h, 1 - (centre_y + h));
    origin_y += d;
    centre_y += d;
}

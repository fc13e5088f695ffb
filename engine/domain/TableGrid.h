// A gridded table that gives a surface: coordinates and values.
#pragma once

#include <cstdint>

#include "containers/DVector.h"
#include "containers/DVector2.h"

struct TableGrid {
    int32_t dimensions = 0;
    uint8_t flag = 0;
    DVector x, y, z;
    DVector values;
    DVector2 f2; // rows y, columns x
    DVector3 f3;
};

// Op codes of display-list records and their names.
#pragma once

#include <cstdint>

enum DrawOp : int32_t {
    DLend = 0,
    DLpenwidthop,
    DLpenstyleop,
    DLpencolorop,
    DLbrushcolorop,
    DLcolorop,
    DLcolorop6,
    DLdot,
    DLdotp,
    DLmove,
    DLmovep,
    DLdraw,
    DLdrawp,
    DLline,
    DLlinep,
    DLrect,
    DLrectp,
    DLrectfill,
    DLrectfillp,
    DLellipse,
    DLellipsep,
    DLellipsefill,
    DLellipsefillp,
    DLarc,
    DLarcp,
    DLarcfill,
    DLarcfillp,
    DLpoly,
    DLpolyp,
    DLpolyfill,
    DLpolyfillp,
    DLflood,
    DLfloodp,
    DLgetimage,
    DLputimage,
    DLprint,
    DLclipwin,
    DLclipwinp,
    DLunclip,
    DLtxfont,
    DLtxcenter,
    DLtxcolor,
    DLstartplot,
    DLsetplotmap,
    DLglBegin,
    DLglEnd,
    DLglLineWidth,
    DLglColor4,
    DLglLineList,
    DLglBoundBox,
    DLglColorIndexedVerts,
    DLglVertIndexedCells,
    DLglVertIndexedLines,
    DLlast // first value past the table; never a record
};

static_assert(DLstartplot == 42 && DLglVertIndexedLines == 52 && DLlast == 53);

// The op names in code order ("DLend" ... "DLglVertIndexedLines").
extern const char* const draw_op_names[DLlast];

// Heap diagnostics from the C run time's allocator statistics.
#pragma once

#include <cstdio>

// Heap totals: "%s: Heap OK.  Used=%dK Free=%dK" and the like to f; true when
// the heap is in order.
bool HeapSummary(FILE* f, const char* label);
// Heap dump to f: the in-use bytes of every arena and, with free_blocks, the
// free-list bins.  The allocator gives no per-block walk, so each line is an
// arena or a bin, without an address.
void gHeapDump(FILE* f, const char* label, bool free_blocks);

// The C library's heap in a process with several threads.  Giving freed memory
// back to the system (shrinking the heap, unmapping a large block) makes the
// kernel flush the address translations of every processor that runs one of
// the process's threads; on a virtual machine each of those interrupts is
// expensive (about 55 us per shrink with 8 workers against 4 us with one), and
// a set-up that frees and allocates tens of arrays pays it every time.  Once
// the worker pool exists, freed memory stays in the heap for reuse and blocks
// below 32 MiB come from the heap rather than from mappings of their own.
#pragma once

#include <cstddef>

namespace heap_policy {

// Heap growth kept after frees, the heap's unused top kept, and the size from
// which a block gets a mapping of its own.
constexpr size_t trim_threshold = size_t(1) << 30;
constexpr size_t top_pad = size_t(64) << 20;
constexpr size_t mmap_threshold = size_t(32) << 20;

// Applies the settings above once per process (the pool calls it when it is
// built); true when the C library took them (a sanitizer's allocator ignores them).
bool keep_freed_memory();

} // namespace heap_policy

#pragma once

#include <cstddef>

// Two-level segregated fit allocator over one pool of memory: constant-time
// allocation and release with little fragmentation. A control structure sits at
// the start of the memory given to tlsf_create and the pool follows it.
//
// Fixed parameters: 8-byte granule, blocks of 24 bytes up to 2^32 bytes, 32 lists
// per first-level class, first-level classes from 2^8 to 2^32 (below 256 bytes the
// lists step by 8 bytes). A used block costs 8 bytes of header; a free block is
// split only when at least 32 bytes remain after the request.
//
// Not thread-safe: the owner serialises every call on one control.
typedef void* tlsf_t;

// Bytes of the control structure plus the pool's own overhead.
constexpr size_t kTlsfCreateOverhead = 6552;
// The smallest memory tlsf_create accepts: the overhead and one minimum block.
constexpr size_t kTlsfMinimumCreateBytes = 6576;

// Builds a control and its pool in `bytes` of 8-byte aligned memory. Prints
// "tlsf_create: Pool size must be at least %d bytes.\n" to standard output and
// returns null when the usable pool would be under 24 bytes or above 2^32.
tlsf_t tlsf_create(void* memory, size_t bytes);
// Nothing to release: the control lives in the caller's memory.
void tlsf_destroy(tlsf_t tlsf);

// Null when no free block fits, or for a size of 0 or of 2^32 or more. The
// alignment is a power of two.
void* tlsf_memalign(tlsf_t tlsf, size_t alignment, size_t size);
void* tlsf_malloc(tlsf_t tlsf, size_t size);
// Null is ignored.
void tlsf_free(tlsf_t tlsf, void* ptr);
// Null allocates; size 0 frees and gives null. A block not aligned to the new
// alignment moves; a growing block takes in a free next neighbour when that is
// enough, else it moves; a block that keeps or shrinks its size gives its tail
// back. Null on failure, with the old block left valid.
void* tlsf_realloc_aligned(tlsf_t tlsf, void* ptr, size_t alignment, size_t size);
// The usable size of a block (its size word without the flag bits); 0 for null.
size_t tlsf_block_size(const void* ptr);

// The number of inconsistencies found in the free lists and bitmaps.
int tlsf_check(tlsf_t tlsf);
// Calls the walker for every block of the pool in address order. A null walker
// prints each block as "\t%p %s size: %x (%p)\n".
typedef void (*tlsf_walker)(void* ptr, size_t size, int used, void* user);
void tlsf_walk_pool(tlsf_t tlsf, tlsf_walker walker, void* user);

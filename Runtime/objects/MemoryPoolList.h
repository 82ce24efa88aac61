#pragma once

#include <cstddef>

class MemoryPool;

// The process-wide list of registered pools, created (empty, label PoolAlloc) by a
// run-time start-up callback and destroyed by its clean-up. It only records the
// pools; nothing reads it. Main thread.
void RegisterMemoryPool(MemoryPool* pool);
size_t GetRegisteredMemoryPoolCount();

// The per-class pool of a pooled class: allocated under PoolAlloc (alignment 16) and
// built with PoolAlloc, the thread-safe flag, the name "mempoolalloc", the class's
// instance size as element size, 32768-byte blocks and alignment 16. A class makes
// it from a start-up callback and destroys it (all blocks at once, then the pool
// object) from the matching clean-up.
MemoryPool* CreatePooledClassMemoryPool(size_t instanceSize);
void DestroyPooledClassMemoryPool(MemoryPool* pool);

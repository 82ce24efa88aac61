#include "Runtime/Mono/ProfilerStandIn.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Mutex.h"

#include <cstring>

namespace
{
struct MarkerNode
{
    ProfilerMarker marker;
    MarkerNode* next;
};

Mutex& MarkerMutex()
{
    static Mutex mutex;
    return mutex;
}

MarkerNode* s_Markers = nullptr;
} // namespace

ProfilerMarker* Profiler::GetOrCreateMarker(const char* name, uint16_t value, uint16_t flags)
{
    MutexAutoLock lock(MarkerMutex());
    for (MarkerNode* node = s_Markers; node != nullptr; node = node->next)
    {
        if (strcmp(node->marker.name, name) == 0)
            return &node->marker;
    }
    const size_t length = strlen(name);
    char* copy = static_cast<char*>(MallocWithLabel(length + 1, 1, kMemProfiler));
    memcpy(copy, name, length + 1);
    MarkerNode* node = QUARN_NEW(MarkerNode, kMemProfiler);
    node->marker = {copy, value, flags};
    node->next = s_Markers;
    s_Markers = node;
    return &node->marker;
}

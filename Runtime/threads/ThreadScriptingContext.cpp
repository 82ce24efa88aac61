#include "Runtime/threads/ThreadScriptingContext.h"

#include <pthread.h>

namespace
{
// Made at first use, deleted at process exit; no destructor for the values.
struct ContextSlot
{
    pthread_key_t key;
    ContextSlot() { pthread_key_create(&key, nullptr); }
    ~ContextSlot() { pthread_key_delete(key); }
};

ContextSlot& Context()
{
    static ContextSlot s_Slot;
    return s_Slot;
}
} // namespace

void* GetThreadScriptingContext()
{
    return pthread_getspecific(Context().key);
}

void SetThreadScriptingContext(void* context)
{
    pthread_setspecific(Context().key, context);
}

void RecreateThreadScriptingContextSlot()
{
    ContextSlot& slot = Context();
    pthread_key_delete(slot.key);
    pthread_key_create(&slot.key, nullptr);
}

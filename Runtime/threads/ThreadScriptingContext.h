#pragma once

// The calling thread's scripting context: one thread-local pointer, null unless a
// caller sets it. The scripting runtime starts the slot afresh at its clean-up; the
// object loader clears it while it wakes loaded objects.
void* GetThreadScriptingContext();
void SetThreadScriptingContext(void* context);
// Deletes the slot and makes it again: no thread keeps a context from before.
void RecreateThreadScriptingContextSlot();

// Clears the calling thread's context for the scope and puts back what it held.
class ThreadScriptingContextClearScope
{
public:
    ThreadScriptingContextClearScope() : m_Saved(GetThreadScriptingContext()) { SetThreadScriptingContext(nullptr); }
    ~ThreadScriptingContextClearScope() { SetThreadScriptingContext(m_Saved); }
    ThreadScriptingContextClearScope(const ThreadScriptingContextClearScope&) = delete;
    ThreadScriptingContextClearScope& operator=(const ThreadScriptingContextClearScope&) = delete;

private:
    void* m_Saved;
};

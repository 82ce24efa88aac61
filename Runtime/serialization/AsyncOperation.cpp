/*
 * Runs the completion of an asynchronous operation and frees it when the last reference goes. A
 * resume callback and a script object can both be attached; completion serves the callback first,
 * then the script object, and detaches each one served, so a second completion does not repeat
 * them.
 */
#include "Runtime/serialization/AsyncOperation.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"

namespace
{
AsyncOperationCompletionEventInvoker s_CompletionEventInvoker = nullptr;
}

AsyncOperation::AsyncOperation(MemoryLabel label) : m_Label(label), m_RefCount(1)
{
}

AsyncOperation::~AsyncOperation()
{
    // Lets go of the handle when the operation ends without having completed.
    ReleaseScriptingObject();
}

void AsyncOperation::Release()
{
    if (__atomic_sub_fetch(&m_RefCount, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    // Copied first, because the label lives in the object being destroyed.
    const MemoryLabel label = m_Label;
    this->~AsyncOperation();
    FreeWithLabel(this, label);
}

void AsyncOperation::SetResumeCallback(ResumeCallback callback, Object* behaviour, void* userData, ResumeCleanup cleanup)
{
    m_ResumeCallback = callback;
    m_Behaviour = behaviour != nullptr ? behaviour->GetInstanceID() : 0;
    m_ResumeUserData = userData;
    m_ResumeCleanup = cleanup;
}

void AsyncOperation::ClearResumeCallback()
{
    if (m_ResumeCallback == nullptr)
        return;
    // Runs while the user data is still set; the fields are cleared only afterwards.
    if (m_ResumeCleanup != nullptr)
        m_ResumeCleanup(m_ResumeUserData);
    m_ResumeCallback = nullptr;
    m_ResumeCleanup = nullptr;
    m_ResumeUserData = nullptr;
    m_Behaviour = 0;
}

void AsyncOperation::SetScriptingObject(ManagedObjectPtr object)
{
    m_ScriptingObject.AcquireStrong(object);
}

void AsyncOperation::ReleaseScriptingObject()
{
    if (m_ScriptingObject.HasHandle())
        m_ScriptingObject.Release();
}

void AsyncOperation::InvokeCompletion()
{
    if (m_ResumeCallback != nullptr)
    {
        // An id of 0 also means no resume: a callback set without a behaviour only gets its
        // clean-up.
        Object* behaviour = m_Behaviour != 0 ? InstanceIDToObject(m_Behaviour) : nullptr;
        if (behaviour != nullptr)
            m_ResumeCallback(behaviour, m_ResumeUserData);
        ClearResumeCallback();
    }
    // The script object's completion event; a script object that is gone keeps its
    // handle until the operation goes.
    if (ManagedObjectPtr target = m_ScriptingObject.GetTarget())
    {
        if (s_CompletionEventInvoker != nullptr)
            s_CompletionEventInvoker(target);
        ReleaseScriptingObject();
    }
}

void SetAsyncOperationCompletionEventInvoker(AsyncOperationCompletionEventInvoker invoker)
{
    s_CompletionEventInvoker = invoker;
}

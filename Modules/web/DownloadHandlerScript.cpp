#include "Modules/web/DownloadHandlerScript.h"

#include "Modules/web/WebRequestManager.h"
#include "Modules/web/WebRequestScripting.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr int32_t kLogModeWarning = 0x200;

uint32_t SmallestPowerOfTwoNotBelow(uint32_t value)
{
    uint32_t size = 1;
    while (size < value)
        size <<= 1;
    return size;
}

void LogScriptException(ManagedObjectPtr exception)
{
    scripting::LogException(exception, 0);
}
} // namespace

DownloadHandlerScript* DownloadHandlerScript::Create(ManagedObjectPtr scriptingObject)
{
    DownloadHandlerScript* handler =
        new (NewWithLabel(sizeof(DownloadHandlerScript), kMemWebRequest, 16, __FILE__, __LINE__)) DownloadHandlerScript();
    handler->SetScriptingObject(scriptingObject);
    return handler;
}

DownloadHandlerScript::DownloadHandlerScript()
{
    m_Head = m_Tail = NewBlock(SmallestPowerOfTwoNotBelow(kFirstBlockSize));
    m_TotalCapacity = m_Head->size;
}

DownloadHandlerScript::~DownloadHandlerScript()
{
    if (m_ScriptingObject.HasHandle())
    {
        ForgetMethods();
        SetAbandoned();
        if (m_Listed)
            LeaveManagerList();
        m_Listed = false;
        m_ScriptingObject.Release();
    }
    else if (m_Listed)
        LeaveManagerList();
    m_PreallocatedBuffer.Release();
    for (RingBlock* block = m_Head; block != nullptr;)
    {
        RingBlock* next = block->next;
        FreeBlock(block);
        block = next;
    }
}

DownloadHandlerScript::RingBlock* DownloadHandlerScript::NewBlock(uint32_t size)
{
    RingBlock* block = new RingBlock;
    block->data = static_cast<uint8_t*>(MallocWithLabel(size, 16, kMemWebRequest, 0, __FILE__, __LINE__));
    block->owned = true;
    block->label = kMemWebRequest;
    block->size = size;
    block->readCounter = 0;
    block->writeCounter = 0;
    block->next = nullptr;
    return block;
}

void DownloadHandlerScript::FreeBlock(RingBlock* block)
{
    if (block->owned)
        FreeWithLabel(block->data, block->label);
    delete block;
}

void DownloadHandlerScript::ForgetMethods()
{
    m_ReceiveDataMethod = nullptr;
    m_GetProgressMethod = nullptr;
    m_ReceiveContentLengthMethod = nullptr;
    m_CompleteContentMethod = nullptr;
}

void DownloadHandlerScript::LeaveManagerList()
{
    if (WebRequestManager* manager = GetWebRequestManagerPtr())
        manager->RemoveScriptHandler(this);
}

void DownloadHandlerScript::SetPreallocatedBuffer(MonoArray* array)
{
    m_PreallocatedBuffer.Release();
    m_PreallocatedLength = 0;
    // An empty array could never carry a byte: Update would hand the script 0 bytes
    // forever. It counts as no buffer, so each delivery gets a fresh array.
    if (array == nullptr || scripting::GetArrayLength(array) == 0)
        return;
    m_PreallocatedBuffer.AcquireStrong(scripting::AsManagedObject(array));
    m_PreallocatedLength = scripting::GetArrayLength(array);
}

void DownloadHandlerScript::OnUnbindScriptingObject()
{
    ForgetMethods();
    SetAbandoned();
    if (m_Listed)
        LeaveManagerList();
    m_Listed = false;
}

void DownloadHandlerScript::OnBindScriptingObject(ManagedObjectPtr object)
{
    if (object == nullptr)
    {
        LogMessage("DownloadHandlerScript::OnBindScriptingObject - bound to NULL scripting object", 0, __FILE__, __LINE__, kLogModeWarning);
        OnUnbindScriptingObject();
        return;
    }
    if (const WebRequestScriptingClasses* classes = GetWebRequestScriptingClasses())
    {
        auto resolve = [object](ManagedMethodPtr method) {
            return method != nullptr ? scripting::GetVirtualMethod(object, method) : nullptr;
        };
        m_ReceiveDataMethod = resolve(classes->receiveData);
        m_GetProgressMethod = resolve(classes->getProgress);
        m_ReceiveContentLengthMethod = resolve(classes->receiveContentLength);
        m_CompleteContentMethod = resolve(classes->completeContent);
    }
    GetWebRequestManager().AddScriptHandler(this);
    m_Listed = true;
}

uint64_t DownloadHandlerScript::ReceiveData(const void* bytes, uint64_t length)
{
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    uint64_t remaining = length;
    while (remaining != 0)
    {
        if (IsAbandoned())
            return 0;
        RingBlock* tail = m_Tail;
        const uint32_t write = __atomic_load_n(&tail->writeCounter, __ATOMIC_ACQUIRE);
        const uint32_t read = __atomic_load_n(&tail->readCounter, __ATOMIC_ACQUIRE);
        const uint32_t free = tail->size - (write - read);
        const uint32_t buffered = GetBufferedBytes();
        const uint32_t room = kBufferLimit > buffered ? kBufferLimit - buffered : 0;
        const uint32_t contiguous = tail->size - (write & (tail->size - 1));
        const uint32_t n = uint32_t(std::min<uint64_t>(std::min(std::min(free, room), contiguous), remaining));
        if (n == 0)
        {
            m_SpaceSemaphore.Wait();
            continue;
        }
        memcpy(tail->data + (write & (tail->size - 1)), source, n);
        __atomic_add_fetch(&tail->writeCounter, n, __ATOMIC_RELEASE);
        __atomic_add_fetch(&m_BufferedBytes, n, __ATOMIC_ACQ_REL);
        // A full tail while the ring may hold more: the chain doubles its capacity.
        if (write + n - __atomic_load_n(&tail->readCounter, __ATOMIC_ACQUIRE) == tail->size && GetBufferedBytes() != kBufferLimit)
        {
            RingBlock* block = NewBlock(SmallestPowerOfTwoNotBelow(GetTotalCapacity()));
            __atomic_store_n(&tail->next, block, __ATOMIC_RELEASE);
            m_Tail = block;
            __atomic_add_fetch(&m_TotalCapacity, block->size, __ATOMIC_ACQ_REL);
        }
        remaining -= n;
        source += n;
    }
    return length;
}

void DownloadHandlerScript::ReceiveContentLength(uint64_t length)
{
    __atomic_exchange_n(&m_PendingContentLength, uint32_t(length), __ATOMIC_ACQ_REL);
}

void DownloadHandlerScript::CompleteContent()
{
    if (IsAbandoned())
        return;
    ScriptCompleteContent();
    __atomic_store_n(&m_CompletionDelivered, 1, __ATOMIC_RELEASE);
}

float DownloadHandlerScript::GetProgress()
{
    const float progress = ScriptGetProgress();
    return progress > 0.0f ? std::min(progress, 1.0f) : 0.0f;
}

void DownloadHandlerScript::OnAbort()
{
    SetAbandoned();
    m_SpaceSemaphore.Signal();
}

bool DownloadHandlerScript::IsBusy()
{
    return !IsAbandoned() && GetBufferedBytes() != 0;
}

bool DownloadHandlerScript::Update()
{
    if (IsAbandoned() || IsCompletionDelivered())
        return true;
    const uint32_t length = __atomic_exchange_n(&m_PendingContentLength, 0u, __ATOMIC_ACQ_REL);
    if (length != 0 && !ScriptReceiveContentLength(length))
    {
        OnAbort();
        return true;
    }
    if (!IsBusy())
        return false;
    uint32_t snapshot = GetBufferedBytes();
    while (snapshot != 0)
    {
        // A head drained before the writer linked its successor is passed over now.
        // The successor is read before the write counter: the writer links it only
        // after its last write into the head, so a head found drained after that is
        // drained for good (the other order could free bytes written in between).
        while (__atomic_load_n(&m_Head->next, __ATOMIC_ACQUIRE) != nullptr &&
               __atomic_load_n(&m_Head->readCounter, __ATOMIC_ACQUIRE) == __atomic_load_n(&m_Head->writeCounter, __ATOMIC_ACQUIRE))
        {
            RingBlock* drained = m_Head;
            __atomic_sub_fetch(&m_TotalCapacity, drained->size, __ATOMIC_ACQ_REL);
            m_Head = drained->next;
            FreeBlock(drained);
        }
        uint32_t want = snapshot;
        uint8_t* destination = ScriptBeginDelivery(want);
        RingBlock* head = m_Head;
        const uint32_t read = __atomic_load_n(&head->readCounter, __ATOMIC_ACQUIRE);
        const uint32_t write = __atomic_load_n(&head->writeCounter, __ATOMIC_ACQUIRE);
        const uint32_t n = std::min(std::min(want, write - read), head->size - (read & (head->size - 1)));
        if (destination == nullptr || n == 0)
            break;
        memcpy(destination, head->data + (read & (head->size - 1)), n);
        const uint32_t bufferedBefore = GetBufferedBytes();
        __atomic_add_fetch(&head->readCounter, n, __ATOMIC_RELEASE);
        __atomic_sub_fetch(&m_BufferedBytes, n, __ATOMIC_ACQ_REL);
        // The same order here: write was read before the copy, and the writer may
        // have added to the head since; it is freed only when nothing is left in it
        // once its successor is seen.
        RingBlock* next = __atomic_load_n(&head->next, __ATOMIC_ACQUIRE);
        if (next != nullptr && read + n == __atomic_load_n(&head->writeCounter, __ATOMIC_ACQUIRE))
        {
            __atomic_sub_fetch(&m_TotalCapacity, head->size, __ATOMIC_ACQ_REL);
            m_Head = next;
            FreeBlock(head);
        }
        if (bufferedBefore == kBufferLimit)
            m_SpaceSemaphore.Signal();
        snapshot -= n;
        // Counted first: a script that reads the downloaded bytes while it is handed
        // this piece sees it included.
        const bool receives = ScriptReceivesData();
        if (receives)
            m_ReceivedBytes += n;
        if (receives && !ScriptDeliver(n))
        {
            OnAbort();
            return true;
        }
    }
    m_SpaceSemaphore.Signal();
    return false;
}

bool DownloadHandlerScript::ScriptReceiveContentLength(uint32_t length)
{
    ManagedObjectPtr object = GetScriptingObject();
    if (m_ReceiveContentLengthMethod == nullptr || object == nullptr)
        return true;
    ManagedCallArguments arguments;
    arguments.AddInt(int32_t(length));
    ManagedObjectPtr exception = nullptr;
    scripting::InvokeMethod(m_ReceiveContentLengthMethod, object, arguments, &exception);
    if (exception == nullptr)
        return true;
    LogScriptException(exception);
    return false;
}

uint8_t* DownloadHandlerScript::ScriptBeginDelivery(uint32_t& want)
{
    m_DeliveryArray = nullptr;
    ManagedClassPtr byteClass = GetCommonScriptingClasses().Class(CommonManagedClassTable::kByte);
    if (m_PreallocatedBuffer.HasHandle())
    {
        want = std::min(want, uint32_t(m_PreallocatedLength));
        m_DeliveryArray = reinterpret_cast<MonoArray*>(m_PreallocatedBuffer.GetTarget());
        if (m_DeliveryArray == nullptr && byteClass != nullptr)
            m_DeliveryArray = scripting::CreateArray(byteClass, 1, m_PreallocatedLength);
    }
    else if (byteClass != nullptr)
        m_DeliveryArray = scripting::CreateArray(byteClass, 1, int32_t(want));
    return m_DeliveryArray != nullptr ? static_cast<uint8_t*>(scripting::GetArrayFirstElementAddress(m_DeliveryArray)) : nullptr;
}

bool DownloadHandlerScript::ScriptReceivesData()
{
    return m_ReceiveDataMethod != nullptr && GetScriptingObject() != nullptr;
}

bool DownloadHandlerScript::ScriptDeliver(uint32_t length)
{
    ManagedObjectPtr object = GetScriptingObject();
    if (m_ReceiveDataMethod == nullptr || object == nullptr)
        return true;
    ManagedCallArguments arguments;
    arguments.AddArray(m_DeliveryArray);
    arguments.AddInt(int32_t(length));
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr result = scripting::InvokeMethod(m_ReceiveDataMethod, object, arguments, &exception);
    m_DeliveryArray = nullptr;
    if (exception != nullptr)
    {
        LogScriptException(exception);
        return false;
    }
    return scripting::UnboxBooleanOrFalse(result);
}

void DownloadHandlerScript::ScriptCompleteContent()
{
    ManagedObjectPtr object = GetScriptingObject();
    if (m_CompleteContentMethod == nullptr || object == nullptr)
        return;
    ManagedCallArguments arguments;
    ManagedObjectPtr exception = nullptr;
    scripting::InvokeMethod(m_CompleteContentMethod, object, arguments, &exception);
    if (exception != nullptr)
        LogScriptException(exception);
}

float DownloadHandlerScript::ScriptGetProgress()
{
    ManagedObjectPtr object = GetScriptingObject();
    if (m_GetProgressMethod == nullptr || object == nullptr)
        return 0.0f;
    ManagedCallArguments arguments;
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr result = scripting::InvokeMethod(m_GetProgressMethod, object, arguments, &exception);
    if (exception != nullptr)
    {
        LogScriptException(exception);
        return 0.0f;
    }
    return result != nullptr ? *static_cast<float*>(scripting::Unbox(result)) : 0.0f;
}

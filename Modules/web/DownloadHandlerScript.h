#pragma once

#include "Modules/web/DownloadHandler.h"
#include "Runtime/threads/Semaphore.h"

#include <cstdint>

struct MonoArray;
struct MonoMethod;

// Hands a response body to a game script piece by piece, through the overrides of its
// managed DownloadHandlerScript subclass (ReceiveData, ReceiveContentLength,
// CompleteContent, GetProgress). The bytes arrive on the transfer's worker thread and
// wait in a chain of power-of-two ring blocks (64 KiB growing to 1 MiB in all) until
// the main thread's per-frame Update hands them on; a full ring makes the worker wait
// on a semaphore, so the handler never holds more than 1 MiB. It keeps no copy of the
// body: GetData is null and the sizes 0.
//
// One writer (the worker: ReceiveData, ReceiveContentLength, IsBusy, OnAbort) and one
// reader (the main thread: Update, CompleteContent, GetProgress); the tail and the
// links belong to the writer, the head to the reader, the rest is atomic.
class DownloadHandlerScript : public DownloadHandler
{
public:
    static constexpr uint32_t kBufferLimit = 1u << 20;
    static constexpr uint32_t kFirstBlockSize = 1u << 16;

    // Bound to the managed object (null: unbound, which abandons the handler).
    static DownloadHandlerScript* Create(ManagedObjectPtr scriptingObject);

    // The managed array every delivery reuses (null: a fresh array each time). An
    // empty array counts as none: it could never carry a byte.
    void SetPreallocatedBuffer(MonoArray* array);
    int32_t GetPreallocatedLength() const { return m_PreallocatedLength; }

    // Main thread, once per frame from the manager: the pending content length first,
    // then every buffered byte in order. True once the handler is finished (abandoned
    // or its completion delivered); the manager then drops it.
    bool Update();

    void OnUnbindScriptingObject() override;
    void OnBindScriptingObject(ManagedObjectPtr object) override;
    uint64_t ReceiveData(const void* bytes, uint64_t length) override;
    void ReceiveContentLength(uint64_t length) override;
    void CompleteContent() override;
    bool CompletesOnMainThread() override { return true; }
    const uint8_t* GetData() override { return nullptr; }
    uint64_t GetCapacity() override { return 0; }
    uint64_t GetDataSize() override { return 0; }
    float GetProgress() override;
    void OnAbort() override;
    bool IsBusy() override;

    bool IsAbandoned() const { return __atomic_load_n(&m_Abandoned, __ATOMIC_ACQUIRE) != 0; }
    bool IsCompletionDelivered() const { return __atomic_load_n(&m_CompletionDelivered, __ATOMIC_ACQUIRE) != 0; }
    uint32_t GetBufferedBytes() const { return __atomic_load_n(&m_BufferedBytes, __ATOMIC_ACQUIRE); }
    uint32_t GetTotalCapacity() const { return __atomic_load_n(&m_TotalCapacity, __ATOMIC_ACQUIRE); }

protected:
    DownloadHandlerScript();
    ~DownloadHandlerScript() override;

    // The script's side. The defaults call the bound managed object's overrides; a
    // method the object lacks is skipped (counts as accepted).
    // False when the script's ReceiveContentLength raised.
    virtual bool ScriptReceiveContentLength(uint32_t length);
    // Where the next delivery of at most want bytes goes; may lower want (to the
    // preallocated buffer's length). Null when there is nowhere to put them.
    virtual uint8_t* ScriptBeginDelivery(uint32_t& want);
    // Whether the script has a ReceiveData to hand bytes to (bytes it never sees are
    // not counted as received).
    virtual bool ScriptReceivesData();
    // The length bytes just copied reach the script, already counted as received:
    // false when it refused them or raised.
    virtual bool ScriptDeliver(uint32_t length);
    virtual void ScriptCompleteContent();
    // Raw result of the script's GetProgress (0 without one or on an exception).
    virtual float ScriptGetProgress();

    void SetAbandoned() { __atomic_store_n(&m_Abandoned, 1, __ATOMIC_RELEASE); }

private:
    struct RingBlock
    {
        uint8_t* data;
        bool owned;
        MemoryLabel label;
        uint32_t size;
        uint32_t readCounter;
        uint32_t writeCounter;
        RingBlock* next;
    };

    static RingBlock* NewBlock(uint32_t size);
    static void FreeBlock(RingBlock* block);
    void ForgetMethods();
    // Leaves the manager's per-frame list; nothing to leave once the runtime's clean-up
    // destroyed the manager.
    void LeaveManagerList();

    MonoMethod* m_ReceiveDataMethod = nullptr;
    MonoMethod* m_GetProgressMethod = nullptr;
    MonoMethod* m_ReceiveContentLengthMethod = nullptr;
    MonoMethod* m_CompleteContentMethod = nullptr;
    ManagedReference m_PreallocatedBuffer;
    int32_t m_PreallocatedLength = 0;
    MonoArray* m_DeliveryArray = nullptr;
    bool m_Listed = false;
    uint32_t m_TotalCapacity = 0;
    uint32_t m_BufferedBytes = 0;
    RingBlock* m_Head = nullptr;
    RingBlock* m_Tail = nullptr;
    Semaphore m_SpaceSemaphore;
    uint32_t m_PendingContentLength = 0;
    int32_t m_CompletionDelivered = 0;
    int32_t m_Abandoned = 0;
};

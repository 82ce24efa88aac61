#pragma once

#include "Modules/procedural/ProceduralEngineHandle.h"
#include "Modules/procedural/SubstanceRequest.h"
#include "Modules/procedural/kit/SubstanceKit.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/textures/ProceduralTexture.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

// The kinds of SubstanceCommand. "To worker" commands travel in the main queue and then
// the worker's batch, "to main" ones in the message queue.
enum SubstanceCommandKind : int32_t
{
    kSubstanceRecordTextureInputUse = 0, // to main
    kSubstanceClearHandleCache = 1,      // to worker
    kSubstanceReportError = 2,           // to main
    kSubstanceLinkPending = 3,           // to worker
    kSubstanceResumeGeneration = 5,      // to worker
    kSubstanceGenerate = 6,              // to worker
    kSubstanceClearCacheForMaterial = 7, // to main
    kSubstanceLink = 8,                  // to worker
    kSubstanceApplyAndGenerate = 9,      // to main
    kSubstanceDestroyEngineHandle = 10,  // to worker
    kSubstanceApplyResult = 11,          // to main
    kSubstanceOutputReady = 12,          // to main
    kSubstanceWaitForDeviceFence = 13,   // to worker
    kSubstanceGenerationDropped = 14,    // to main
};

// One queued command; the fields a kind does not use stay 0.
struct SubstanceCommand
{
    int32_t kind = 0;
    SubstanceRequest* request = nullptr;
    int32_t materialID = 0;
    int32_t textureID = 0;
    // The error code of ReportError, the fence of WaitForDeviceFence; for OutputReady 1
    // on the first output of its generation.
    uint32_t code = 0;
    const char* message = nullptr;
    SubstanceHandle* engineHandle = nullptr;
    SubstanceTexture output{};
};

// The procedural generation system: one engine context and one worker thread,
// "QuarnSubstanceThread" (started with the first batch), on which every link,
// computation and grab runs. The main
// thread queues commands, hands them to the idle worker in its step, takes back the
// worker's messages and uploads the finished outputs, at most 40 materials a step.
class SubstanceGenerationSystem : public SubstanceSystem
{
public:
    static constexpr int32_t kMaterialsIntegratedPerStep = 40;
    static constexpr size_t kKeptQueueCapacity = 32;

    SubstanceGenerationSystem();
    ~SubstanceGenerationSystem() override;

    static SubstanceGenerationSystem* Get();

    // The engine's allocation callbacks: "Substance" memory; a failed allocation is
    // logged here and null goes back to the engine.
    static void* OnMalloc(size_t bytes, size_t alignment);
    static void OnFree(void* pointer);

    // SubstanceSystem
    void ProcessQueue(int32_t skipAnimated) override;
    void WaitUntilIdle() override { WaitUntilIdle(nullptr); }
    bool IsBusy() const override;
    void QueueSubstance(ProceduralMaterial& material, bool clearCache) override;
    void QueueSubstanceUnlessSkipped(ProceduralMaterial& material, bool clearCache) override;
    void QueueClearCache(ProceduralMaterial& material) override;
    void ForgetTextureInputUse(const ProceduralMaterial& material) override;
    bool QueueLink(ProceduralMaterial& material) override;
    void RegisterAnimated(ProceduralMaterial& material) override;
    void UnregisterAnimated(int32_t materialInstanceID) override;
    void WaitForMaterial(const ProceduralMaterial& material) override;
    void CancelQueuedGenerations() override;
    void SetProcessorUsage(int32_t mode) override;
    int32_t GetProcessorUsage() const override { return m_ProcessorUsage.load(std::memory_order_relaxed); }

    // The progress of WaitUntilIdle: result = done * scale / total (1 when total is 0).
    struct Progress
    {
        float* result = nullptr;
        float scale = 1.0f;
        float total = 0.0f;
        float done = 0.0f;
    };
    void WaitUntilIdle(Progress* progress);

    // Engine handles and budgets.
    // Releases an engine handle now, or on the worker when the worker is busy.
    void ReleaseEngineHandle(SubstanceHandle* handle);
    // Removes the record's traces: its texture-input uses, and the budget owner.
    void ForgetHandle(ProceduralEngineHandle* record);
    void ApplyMemoryBudget(ProceduralEngineHandle* record, bool generation);
    void SetBudgetOwner(ProceduralEngineHandle* record);
    void OnBudgetExceeded();

    // Worker side, used by the generation pass.
    SubstanceContext* GetContext() const { return m_Context; }
    // The outputs of the generation in progress to deliver, by their linked identifier.
    using OutputRouting = std::map<uint32_t, ProceduralOutputRecord, std::less<uint32_t>,
        LabelAllocator<std::pair<const uint32_t, ProceduralOutputRecord>, kMemSubstance>>;
    OutputRouting& GetOutputRouting() { return m_OutputRouting; }
    SubstanceRequest* GetCurrentRequest() const { return m_CurrentRequest; }
    void SetCurrentOutputs(const SubstanceOutputMap& outputs) { m_CurrentOutputs = outputs; }
    // Frees every current output but those of the textures kept.
    void DropCurrentOutputsExcept(const SubstanceOutputMap& kept);
    const SubstanceOutputMap& GetCurrentOutputs() const { return m_CurrentOutputs; }
    // The engine finished an output (its output-done callback): an output routed to a
    // texture is grabbed into the current outputs; one without a route is ignored, one
    // whose route names another output is warned about.
    void TakeCompletedOutput(SubstanceHandle* handle, uint32_t outputIndex);
    // Appends a ReportError message.
    void PostError(const char* message, int32_t materialID, uint32_t code);
    // Appends a RecordTextureInputUse message.
    void PostTextureInputUse(SubstanceHandle* handle, int32_t materialID);
    // Asks the main thread for the texture's pixels as width × height pixels of
    // `channels` (3 or 4) 8-bit channels and waits for them. The main thread reads the
    // texture (a normal map rebuilt into plain normals) and flips it vertically; a
    // missing or unreadable texture gives opaque red. False, with nothing written, only
    // for a destination it cannot serve.
    bool RequestTextureInput(int32_t materialID, int32_t textureID, int32_t width, int32_t height, int32_t channels, uint8_t* destination);
    void ReleaseTextureInputImages(ProceduralEngineHandle* record);
    void ForgetTextureInputUse(ProceduralEngineHandle* record, int32_t materialID);

    // For tests and the waits: the queues as they stand (main thread).
    const dynamic_array<SubstanceCommand>& GetMainQueue() const { return m_MainQueue; }
    // Whether the material is recorded as reading texture inputs on the engine handle
    // (main thread).
    bool UsesTextureInputs(const ProceduralSharedRecord* handle, int32_t materialID) const;
    int32_t GetPendingCommands() const { return m_PendingCommands.load(); }
    int32_t GetOutputsAwaitingIntegration() const { return m_OutputsAwaitingIntegration.load(); }
    int32_t GetFenceWaits() const { return m_FenceWaits.load(); }
    size_t GetFinishedMaterialCount() const { return m_FinishedOutputs.size(); }
    // The system's own lists are Substance memory, like the system.
    using AnimatedList = std::vector<int32_t, LabelAllocator<int32_t, kMemSubstance>>;
    const AnimatedList& GetAnimatedMaterials() const { return m_Animated; }
    const Thread& GetThread() const { return m_Thread; }
    // The game time the animated update reads (the time manager's by default).
    void SetTimeSource(double (*source)()) { m_TimeSource = source; }
    // Appends a message as the worker does, taking the lock with waiting (the worker;
    // tests feed finished outputs through it while the worker is idle).
    void PostMessage(const SubstanceCommand& command);

private:
    static void* ThreadEntry(void* userData);
    void ThreadLoop();
    void ProcessCommands(dynamic_array<SubstanceCommand>& queue);
    void ProcessCommand(SubstanceCommand& command);
    void AppendToMain(const SubstanceCommand& command);
    void LockMessages();
    void UnlockMessages() { m_MessageLock.store(0, std::memory_order_release); }
    void LinkPending();
    void Generate(SubstanceRequest* request);
    ProceduralMaterial* ApplyRequest(SubstanceRequest* request);
    void ServeTextureInput();
    void UpdateAnimated();
    void Integrate();
    bool IsMainThread() const;

    static void OnOutputCompleted(SubstanceHandle* handle, uint32_t outputIndex, size_t userData);
    static void OnMoreMemory(SubstanceHandle* handle, size_t newBudget, size_t userData);
    static void OnInputImage(SubstanceHandle* handle, size_t userData, uint32_t inputIndex, void* token, SubstanceTextureInput* image);

    struct FinishedOutput
    {
        int32_t textureID = 0;
        SubstanceTexture output{};
        // The first output of its generation: integrating it gives one count back.
        bool endsGeneration = false;
    };
    using FinishedList = std::vector<FinishedOutput, LabelAllocator<FinishedOutput, kMemSubstance>>;

    SubstanceContext* m_Context = nullptr;
    OutputRouting m_OutputRouting;
    Semaphore m_WorkerWake;
    Semaphore m_WorkerWait;
    std::atomic<int32_t> m_PendingCommands{0};
    std::atomic<int32_t> m_WorkerBusy{0};
    dynamic_array<SubstanceCommand> m_MainQueue{kMemDynamicArray};
    dynamic_array<SubstanceCommand> m_WorkerBatch{kMemDynamicArray};
    dynamic_array<SubstanceCommand> m_MessageQueue{kMemDynamicArray};
    std::atomic<int32_t> m_MessageLock{0};
    std::atomic<int32_t> m_MessageWaiter{0};
    std::atomic<int32_t> m_PendingLinks{0};
    SubstanceRequestList m_LinkRequests;
    SubstanceRequest* m_CurrentRequest = nullptr;
    SubstanceOutputMap m_CurrentOutputs;
    std::map<int32_t, FinishedList, std::less<int32_t>, LabelAllocator<std::pair<const int32_t, FinishedList>, kMemSubstance>> m_FinishedOutputs;
    std::atomic<int32_t> m_OutputsAwaitingIntegration{0};
    std::atomic<int32_t> m_FenceWaits{0};
    std::atomic<int32_t> m_GenerationEnabled{1};
    AnimatedList m_Animated;
    std::atomic<ProceduralEngineHandle*> m_BudgetOwner{nullptr};
    Thread m_Thread;
    bool m_WorkerStarted = false;
    // Set on the main thread, read by the worker when it applies a budget.
    std::atomic<int32_t> m_ProcessorUsage{1};
    std::atomic<bool> m_Waiting{false};
    // The size of link requests, for the progress of a wait on another thread.
    std::atomic<int32_t> m_CollectedLinks{0};
    using ReaderSet = std::set<int32_t, std::less<int32_t>, LabelAllocator<int32_t, kMemSubstance>>;
    std::map<SubstanceHandle*, ReaderSet, std::less<SubstanceHandle*>, LabelAllocator<std::pair<SubstanceHandle* const, ReaderSet>, kMemSubstance>>
        m_TextureInputUses;
    Thread::ThreadID m_MainThreadID{};
    double (*m_TimeSource)() = nullptr;

    // The texture input the worker waits for (0 none, 1 asked, 2 served, 3 refused).
    std::atomic<int32_t> m_TextureInputState{0};
    int32_t m_TextureInputMaterialID = 0;
    int32_t m_TextureInputID = 0;
    int32_t m_TextureInputWidth = 0;
    int32_t m_TextureInputHeight = 0;
    int32_t m_TextureInputChannels = 0;
    uint8_t* m_TextureInputDestination = nullptr;
};

void CreateSubstanceSystem();
void DestroySubstanceSystem();

// The generation pass (worker): sends the changed inputs, selects the outputs and
// computes; false when nothing had to be computed.
bool RunGeneration(SubstanceRequest& request, SubstanceGenerationSystem& system);
// Fills an image input's record for the engine (worker, during a computation).
void PrepareTextureInput(SubstanceRequest& request, SubstanceGenerationSystem& system, uint32_t engineInputIndex, SubstanceTextureInput& engineTexture);
// Widens or reduces the read pixels for the engine format.
void ConvertTextureInputPixels(SubstanceTextureInputState& input, bool luminance, bool sixteenBit, int32_t bytesPerPixel);
// Links the batch through one linker handle and attaches the engine handle to each
// request it could serve; the others come back broken (worker).
void PackSubstances(SubstanceRequestList& batch, SubstanceContext* engineContext);

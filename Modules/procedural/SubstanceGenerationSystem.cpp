/*
 * Generates procedural textures on one worker thread while the main thread queues the work and
 * uploads the results. Commands gather in m_MainQueue; ProcessQueue swaps the whole queue over to
 * an idle worker, which links or computes and answers through m_MessageQueue under m_MessageLock.
 * Finished images pass from m_CurrentOutputs, by message, to m_FinishedOutputs, from where
 * Integrate uploads them. A material's pending-generation count comes back when its outputs are
 * integrated or its generation is dropped. Both wait methods step ProcessQueue when called on the
 * main thread.
 */
#include "Modules/procedural/SubstanceGenerationSystem.h"

#include "Modules/procedural/ProceduralOutputCache.h"
#include "Modules/procedural/SubstanceArchive.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "platform/linux/threads/ProcessorCount.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/cameras/NormalMapUnpacking.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace
{
constexpr int32_t kSystemErrorMode = 1;
constexpr int32_t kSystemWarningMode = 0x200;

// The module's own pointer. The runtime holds the same one through SetSubstanceSystem, and
// DestroySubstanceSystem clears that one only while it still points at this system.
SubstanceGenerationSystem* s_System = nullptr;

double ReadGameTime() { return GetTimeManager().GetActiveClock().m_Time; }

void EmptyCallback() {}

// With load false only the table of existing instances is consulted. Integrate uses that, so an
// object that has gone is not brought back merely to receive a result.
ProceduralMaterial* ResolveMaterial(int32_t id, bool load)
{
    if (id == 0)
        return nullptr;
    Object* object = load ? InstanceIDToObject(id) : FindInstanceIDInTable(id);
    return object != nullptr && object->IsDerivedFrom(&ProceduralMaterial::s_TypeRecord) ? static_cast<ProceduralMaterial*>(object) : nullptr;
}

ProceduralTexture* ResolveTexture(int32_t id, bool load)
{
    if (id == 0)
        return nullptr;
    Object* object = load ? InstanceIDToObject(id) : FindInstanceIDInTable(id);
    return object != nullptr && object->IsDerivedFrom(&ProceduralTexture::s_TypeRecord) ? static_cast<ProceduralTexture*>(object) : nullptr;
}

// Serves engine outputs and images read from the cache alike, since both are allocated under
// kMemSubstance. The pointer is cleared because entries are reused and may pass through here
// again.
void FreeOutput(SubstanceTexture& output)
{
    if (output.buffer != nullptr)
        FreeWithLabel(output.buffer, kMemSubstance);
    output.buffer = nullptr;
}
} // namespace

void CreateSubstanceSystem()
{
    if (s_System != nullptr)
        return;
    void* memory = MallocWithLabel(sizeof(SubstanceGenerationSystem), alignof(SubstanceGenerationSystem), kMemSubstance);
    s_System = new (memory) SubstanceGenerationSystem();
    SetSubstanceSystem(s_System);
}

void DestroySubstanceSystem()
{
    if (s_System == nullptr)
        return;
    // Both global pointers are cleared before the destructor runs, so nobody can fetch the system
    // while it is being taken down.
    SubstanceGenerationSystem* system = s_System;
    if (GetSubstanceSystem() == system)
        SetSubstanceSystem(nullptr);
    s_System = nullptr;
    system->~SubstanceGenerationSystem();
    FreeWithLabel(system, kMemSubstance);
}

SubstanceGenerationSystem* SubstanceGenerationSystem::Get() { return s_System; }

SubstanceGenerationSystem::SubstanceGenerationSystem()
{
    // The constructing thread is taken to be the main thread, so the system has to be created on
    // the thread that will call ProcessQueue.
    m_MainThreadID = Thread::GetCurrentThreadID();
    m_TimeSource = ReadGameTime;
    SubstanceEngine::CreateContext(&m_Context, this, 0x10005, 0);
    if (m_Context != nullptr)
    {
        SubstanceEngine::SetCallback(m_Context, kSubstanceCallbackMalloc, reinterpret_cast<void*>(&OnMalloc));
        SubstanceEngine::SetCallback(m_Context, kSubstanceCallbackFree, reinterpret_cast<void*>(&OnFree));
        SubstanceEngine::SetCallback(m_Context, kSubstanceCallbackInputImage, reinterpret_cast<void*>(&OnInputImage));
        SubstanceEngine::SetCallback(m_Context, kSubstanceCallbackReserved10, reinterpret_cast<void*>(&EmptyCallback));
        SubstanceEngine::SetCallback(m_Context, kSubstanceCallbackMoreMemory, reinterpret_cast<void*>(&OnMoreMemory));
        SubstanceEngine::SetCallback(m_Context, kSubstanceCallbackOutputCompleted, reinterpret_cast<void*>(&OnOutputCompleted));
    }
    // The worker starts with the first batch it is handed: a process that never
    // generates (most test programs) runs no thread of it.
    m_Thread.SetName("QuarnSubstanceThread");
    m_ProcessorUsage = 1;
    m_Thread.SetPriority(0);
}

SubstanceGenerationSystem::~SubstanceGenerationSystem()
{
    if (m_WorkerStarted)
    {
        // Quit is raised before the wake-up, because ThreadLoop tests it right after waking; the
        // other way round the worker could miss it and go back to sleep. Once it has exited, the
        // queues below can be emptied without the lock.
        m_Thread.SignalQuit();
        m_WorkerWake.Signal();
        m_Thread.WaitForExit(false);
    }
    m_TextureInputUses.clear();
    // Queued commands are discarded unprocessed; the requests they carry are freed
    // (their engine handles first, while the context lives).
    for (dynamic_array<SubstanceCommand>* queue : {&m_MainQueue, &m_WorkerBatch, &m_MessageQueue})
    {
        for (SubstanceCommand& command : *queue)
        {
            DeleteSubstanceRequest(command.request);
            FreeOutput(command.output);
        }
        queue->clear();
        queue->shrink_to_fit();
    }
    // A collected link has left its queue and belongs to this list until LinkPending posts it, so
    // it must be freed here.
    for (SubstanceRequest* request : m_LinkRequests)
        DeleteSubstanceRequest(request);
    m_LinkRequests.clear();
    for (auto& [material, outputs] : m_FinishedOutputs)
        for (FinishedOutput& finished : outputs)
            FreeOutput(finished.output);
    m_FinishedOutputs.clear();
    for (auto& [texture, output] : m_CurrentOutputs)
        FreeOutput(output);
    m_CurrentOutputs.clear();
    m_Animated.clear();
    if (m_Context != nullptr)
    {
        // Comes after all the requests have been deleted, since the engine handles they hold need
        // the context.
        SubstanceEngine::ReleaseContext(m_Context);
        m_Context = nullptr;
        m_TextureInputUses.clear();
    }
    m_OutputRouting.clear();
}

bool SubstanceGenerationSystem::IsMainThread() const { return Thread::GetCurrentThreadID() == m_MainThreadID; }

// ProcessCommands lowers the first counter only after a command has returned, so whatever that
// command posted is already counted by then. The other two cover images awaiting upload and fences
// not yet passed.
bool SubstanceGenerationSystem::IsBusy() const
{
    return m_PendingCommands.load() > 0 || m_OutputsAwaitingIntegration.load() > 0 || m_FenceWaits.load() > 0;
}

// m_MainQueue has no lock: it belongs to the main thread, and the worker gets its contents only by
// ProcessQueue's swap.
void SubstanceGenerationSystem::AppendToMain(const SubstanceCommand& command)
{
    m_PendingCommands.fetch_add(1);
    m_MainQueue.push_back(command);
}

// The worker's way to the lock, which may sleep; the main thread tries once per step instead. The
// waiter flag is raised before the lock is looked at again, so a release in between leads to a
// retry and not to a sleep. Texture input replies post the same semaphore, and an extra post
// merely causes one more try.
void SubstanceGenerationSystem::LockMessages()
{
    int32_t expected = 0;
    while (!m_MessageLock.compare_exchange_strong(expected, 1, std::memory_order_acquire))
    {
        // A failed exchange writes the value it found into expected, so it must be reset or the
        // next try would compare against 1.
        expected = 0;
        m_MessageWaiter.store(1);
        // The main thread posts once after each step in which it held the lock; one
        // that released it just before the flag was raised is retried at the next
        // step. A worker that never gets the post is woken by the next step.
        if (m_MessageLock.load(std::memory_order_acquire) != 0)
            m_WorkerWait.Wait();
    }
}

void SubstanceGenerationSystem::PostMessage(const SubstanceCommand& command)
{
    LockMessages();
    m_PendingCommands.fetch_add(1);
    m_MessageQueue.push_back(command);
    UnlockMessages();
}

// The text is kept as a pointer and read when the main thread handles the message, so it has to
// live until then; a string literal does.
void SubstanceGenerationSystem::PostError(const char* message, int32_t materialID, uint32_t code)
{
    SubstanceCommand command;
    command.kind = kSubstanceReportError;
    command.materialID = materialID;
    command.code = code;
    command.message = message;
    PostMessage(command);
}

// m_TextureInputUses belongs to the main thread, so the worker reports a use by message and does
// not insert it itself.
void SubstanceGenerationSystem::PostTextureInputUse(SubstanceHandle* handle, int32_t materialID)
{
    SubstanceCommand command;
    command.kind = kSubstanceRecordTextureInputUse;
    command.engineHandle = handle;
    command.materialID = materialID;
    PostMessage(command);
}

// Takes one of three ways: a material without an engine handle is linked first, clearCache queues
// a cache clear for its handle, and otherwise a generation is queued or one still waiting is
// refilled. Runs on the main thread, since it reads and appends to m_MainQueue.
void SubstanceGenerationSystem::QueueSubstance(ProceduralMaterial& material, bool clearCache)
{
    const EngineString frozen = material.FrozenMessage("QueueSubstance");
    if (!frozen.empty())
    {
        // Logged, not raised: the player loop reaches here (an animated material's update, a
        // cache-clear message) with no script on the stack to receive an exception, and every
        // script entry raises this same frozen exception in its binding before it gets here.
        LogMessage(frozen.c_str(), 0, "", __LINE__, kSystemErrorMode, material.GetInstanceID());
        return;
    }
    auto* handle = static_cast<ProceduralEngineHandle*>(material.GetData().engineHandle);
    const bool playing = IsWorldPlaying();
    const int32_t behavior = material.GetLoadingBehavior();
    // The output cache lives in the download cache, made here on the main thread.
    if (behavior == kProceduralGenerateAtLoadCached || behavior == kProceduralOnRequestCached)
        PrepareProceduralOutputCacheStore();
    if (handle == nullptr)
    {
        // Must precede QueueLink, which copies the material into the request. LinkPending later
        // reads the flag from that copy: an on-request material without it ends its link without a
        // generation while playing.
        if (playing && behavior != kProceduralGenerateOnRequest && behavior != kProceduralOnRequestCached)
            material.SetFlag(kProceduralGenerateRequested, true);
        // True from QueueLink means that a link for this material was waiting already, so no new
        // request stands for this call and a count is returned, except for bake-and-discard while
        // playing.
        if (QueueLink(material) && !(playing && behavior == kProceduralBakeAndDiscard))
            material.GivePendingGenerationBack();
        return;
    }
    if (clearCache)
    {
        ReleaseTextureInputImages(handle);
        // The engine handle can be shared, and one clear serves all its materials: if A and B
        // share a handle and A's clear is queued, B adds nothing.
        for (const SubstanceCommand& command : m_MainQueue)
            if (command.kind == kSubstanceClearHandleCache && command.request != nullptr && command.request->engineHandle == handle)
                return;
        SubstanceCommand command;
        command.kind = kSubstanceClearHandleCache;
        command.request = CopyDataForGeneration(material);
        AppendToMain(command);
        return;
    }
    // A command still in m_MainQueue has not been seen by the worker, so its request can be
    // refilled with the current values. Ten changes within one step thus lead to one generation,
    // and the count is given back for each refill.
    for (SubstanceCommand& command : m_MainQueue)
    {
        if (command.kind == kSubstanceGenerate && command.request != nullptr && command.request->materialID == material.GetInstanceID())
        {
            RefillSubstanceRequest(*command.request, material);
            material.GivePendingGenerationBack();
            return;
        }
    }
    SubstanceCommand command;
    command.kind = kSubstanceGenerate;
    command.request = CopyDataForGeneration(material);
    AppendToMain(command);
}

// What is skipped is a material marked kProceduralBroken; it gets neither a link nor a generation.
void SubstanceGenerationSystem::QueueSubstanceUnlessSkipped(ProceduralMaterial& material, bool clearCache)
{
    if (!material.HasFlag(kProceduralBroken))
        QueueSubstance(material, clearCache);
}

void SubstanceGenerationSystem::QueueClearCache(ProceduralMaterial& material)
{
    if (!material.HasFlag(kProceduralBroken))
        QueueSubstance(material, true);
}

// True means only that a link was queued already. False covers both a link queued just now and a
// material that needs none because it is broken or has its handle.
bool SubstanceGenerationSystem::QueueLink(ProceduralMaterial& material)
{
    if (material.HasFlag(kProceduralBroken) || material.GetData().engineHandle != nullptr)
        return false;
    for (const SubstanceCommand& command : m_MainQueue)
        if (command.kind == kSubstanceLink && command.request != nullptr && command.request->materialID == material.GetInstanceID())
            return true;
    SubstanceCommand command;
    command.kind = kSubstanceLink;
    command.request = CopyDataForGeneration(material);
    AppendToMain(command);
    // Tells ProcessQueue to add the one command that links everything collected.
    m_PendingLinks.fetch_add(1);
    return false;
}

void SubstanceGenerationSystem::RegisterAnimated(ProceduralMaterial& material)
{
    if (!material.HasFlag(kProceduralAnimated))
        return;
    // The id is kept once, so UpdateAnimated advances the material once per step however often it
    // is registered.
    if (std::find(m_Animated.begin(), m_Animated.end(), material.GetInstanceID()) == m_Animated.end())
        m_Animated.push_back(material.GetInstanceID());
}

// Takes the id and not the material, so it works without resolving the object; an id that is not
// listed is ignored.
void SubstanceGenerationSystem::UnregisterAnimated(int32_t materialInstanceID)
{
    auto found = std::find(m_Animated.begin(), m_Animated.end(), materialInstanceID);
    if (found != m_Animated.end())
        m_Animated.erase(found);
}

// The switch goes off at once, but the command that turns it on again joins the end of the queue.
// With G1 and G2 queued, then a cancel, then G3 for another material, the worker drops G1 and G2
// and computes G3.
void SubstanceGenerationSystem::CancelQueuedGenerations()
{
    m_GenerationEnabled.exchange(0);
    SubstanceCommand command;
    command.kind = kSubstanceResumeGeneration;
    AppendToMain(command);
}

void SubstanceGenerationSystem::SetProcessorUsage(int32_t mode)
{
    // The engine learns of the new mode when its resources are next built, by ApplyMemoryBudget or
    // OnBudgetExceeded; the thread's priority changes here.
    m_ProcessorUsage.store(mode);
    m_Thread.SetPriority(mode == 2 || mode == 3 ? Thread::kNormalPriority : 0);
}

// One step of the main thread, also run in a loop by the two wait methods. The order matters: the
// link command is added before the queue is handed over, and messages are handled before that too,
// so the work they queue can leave in the same step.
void SubstanceGenerationSystem::ProcessQueue(int32_t skipAnimated)
{
    // 1. The collected links are linked in one batch.
    if (m_PendingLinks.exchange(0) > 0)
    {
        // Lands behind every link queued so far. Three links give the worker L, L, L and then this
        // command, so PackSubstances gets all three requests together.
        SubstanceCommand command;
        command.kind = kSubstanceLinkPending;
        AppendToMain(command);
    }
    // 2. The worker's messages, when the lock is free.
    int32_t expected = 0;
    // Tried once and not waited for: if the worker holds the lock, its messages stay for the next
    // step and the main thread goes on.
    if (m_MessageLock.compare_exchange_strong(expected, 1, std::memory_order_acquire))
    {
        // The handlers run with the lock held, so none of them may call PostMessage: the main
        // thread would wait for a lock it holds itself. Follow-up work goes through AppendToMain.
        if (!m_MessageQueue.empty())
            ProcessCommands(m_MessageQueue);
        UnlockMessages();
        int32_t waiter = 1;
        // Comes after the unlock so that the woken worker finds the lock free. The exchange turns
        // one raised flag into one post.
        if (m_MessageWaiter.compare_exchange_strong(waiter, 0))
            m_WorkerWait.Signal();
    }
    // 3. The queue goes to the idle worker whole.
    int32_t idle = 0;
    // Winning m_WorkerBusy is what allows the main thread to touch m_WorkerBatch. The queue is
    // tested first because taking the flag with nothing to hand over would leave it set with no
    // worker run to clear it.
    if (!m_MainQueue.empty() && m_WorkerBusy.compare_exchange_strong(idle, 1))
    {
        if (!m_WorkerStarted)
        {
            m_WorkerStarted = true;
            m_Thread.Run(ThreadEntry, this, 0, -1);
        }
        // The worker emptied its batch before it cleared the busy flag, so the swap leaves
        // m_MainQueue empty. It must be complete before the signal.
        m_MainQueue.swap(m_WorkerBatch);
        m_WorkerWake.Signal();
    }
    // 4. A texture input the worker waits for.
    ServeTextureInput();
    // 5. Animation.
    if (!m_Waiting && skipAnimated == 0 && IsWorldPlaying())
        UpdateAnimated();
    // 6. Finished outputs to their textures.
    Integrate();
}

void SubstanceGenerationSystem::UpdateAnimated()
{
    const float now = float(m_TimeSource != nullptr ? m_TimeSource() : 0.0);
    for (size_t i = 0; i < m_Animated.size();)
    {
        ProceduralMaterial* material = ResolveMaterial(m_Animated[i], true);
        if (material == nullptr)
        {
            // The next entry moves into this index, so i stays; it advances only after an update.
            m_Animated.erase(m_Animated.begin() + ptrdiff_t(i));
            continue;
        }
        material->UpdateAnimation(now);
        ++i;
    }
}

// Handles at most kMaterialsIntegratedPerStep materials in one call to bound the time spent
// uploading; the rest wait for later steps. Outputs whose material or texture has gone are still
// freed and counted off, or IsBusy would stay true.
void SubstanceGenerationSystem::Integrate()
{
    const int32_t count = std::min<int32_t>(kMaterialsIntegratedPerStep, int32_t(m_FinishedOutputs.size()));
    for (int32_t n = 0; n < count; ++n)
    {
        auto entry = m_FinishedOutputs.begin();
        FinishedList& outputs = entry->second;
        ProceduralMaterial* material = ResolveMaterial(entry->first, false);
        int32_t generations = 0;
        for (FinishedOutput& finished : outputs)
        {
            generations += finished.endsGeneration ? 1 : 0;
            if (material != nullptr)
            {
                if (ProceduralTexture* texture = ResolveTexture(finished.textureID, false))
                {
                    GeneratedOutputImage image;
                    // The pixels are lent for the length of the upload call: FreeOutput releases
                    // the buffer directly after it.
                    image.pixels = static_cast<uint8_t*>(finished.output.buffer);
                    image.width = finished.output.width;
                    image.height = finished.output.height;
                    image.pixelFormat = finished.output.pixelFormat;
                    image.channelOrder = finished.output.channelsOrder;
                    image.mipCount = finished.output.mipmapCount;
                    texture->UploadGeneratedImage(image);
                }
            }
            FreeOutput(finished.output);
            m_OutputsAwaitingIntegration.fetch_sub(1);
        }
        if (material != nullptr)
        {
            if (material->HasFlag(kProceduralLinked))
            {
                // Clearing the flag limits RemovePendingOutput to one call for each time the flag
                // is set, however many outputs arrive.
                material->SetFlag(kProceduralLinked, false);
                if (auto* handle = static_cast<ProceduralEngineHandle*>(material->GetData().engineHandle))
                    handle->RemovePendingOutput();
            }
            // One count back per generation whose outputs these are: two generations
            // integrated as one entry give back two.
            for (int32_t g = 0; g < generations; ++g)
                material->GivePendingGenerationBack();
        }
        // Done last, because outputs refers to the list inside this entry.
        m_FinishedOutputs.erase(entry);
    }
    // A backlog spread over several steps gets one fence, behind its last upload, since the count
    // reaches zero only there.
    if (count > 0 && m_OutputsAwaitingIntegration.load() == 0)
    {
        // Raised here and lowered by the worker once the fence has passed, so the wait methods do
        // not see the system as idle in between.
        m_FenceWaits.fetch_add(1);
        GfxDevice* device = GetCurrentOrMainGfxDevice();
        SubstanceCommand command;
        command.kind = kSubstanceWaitForDeviceFence;
        // The fence follows the uploads above: the worker starts nothing after it
        // until the device has executed them.
        command.code = device != nullptr ? device->InsertCPUFence() : 0;
        AppendToMain(command);
    }
}

void SubstanceGenerationSystem::WaitUntilIdle(Progress* progress)
{
    // Holds animation back in ProcessQueue; animated materials would otherwise keep adding work
    // while the loop waits for it to run out.
    m_Waiting = true;
    float links = float(m_CollectedLinks.load());
    if (progress != nullptr)
        progress->total += links;
    while (IsBusy())
    {
        // Off the main thread this loop only watches the counters and relies on the main thread's
        // own steps to bring them down.
        if (IsMainThread())
            ProcessQueue(0);
        if (progress != nullptr)
        {
            const float now = float(m_CollectedLinks.load());
            // Adds the links finished since the last round: when LinkPending takes the collected
            // count from 4 to 0, done grows by 4. The minimum keeps it from passing the total.
            progress->done = std::min(progress->done + (links - now), progress->total);
            // With done 3, scale 1 and total 4 the result is 0.75. A total of zero reports 1 and
            // so avoids the division.
            if (progress->result != nullptr)
                *progress->result = progress->total == 0.0f ? 1.0f : progress->done * progress->scale / progress->total;
            links = now;
        }
        Thread::Sleep(0.001);
    }
    m_Waiting = false;
}

void SubstanceGenerationSystem::WaitForMaterial(const ProceduralMaterial& material)
{
    m_Waiting = true;
    while (material.GetPendingGenerations() != 0)
    {
        // The count comes back in messages and integration, which run inside ProcessQueue, so on
        // the main thread sleeping alone would wait forever.
        if (IsMainThread())
            ProcessQueue(0);
        // Off the main thread only the main thread's integration gives the count back; once
        // nothing is queued, in flight or awaiting integration, nothing ever will, and
        // waiting on would hang the caller.
        else if (!IsBusy())
            break;
        Thread::Sleep(0.001);
    }
    m_Waiting = false;
}

void* SubstanceGenerationSystem::ThreadEntry(void* userData)
{
    static_cast<SubstanceGenerationSystem*>(userData)->ThreadLoop();
    return nullptr;
}

void SubstanceGenerationSystem::ThreadLoop()
{
    while (!m_Thread.IsQuitSignaled())
    {
        m_WorkerWake.Wait();
        // The destructor wakes the thread just to end it, so quit is tested again before the batch
        // is touched.
        if (m_Thread.IsQuitSignaled())
            break;
        if (!m_WorkerBatch.empty())
            ProcessCommands(m_WorkerBatch);
        // Hands m_WorkerBatch back to the main thread, so it has to follow the last use of the
        // batch.
        m_WorkerBusy.store(0);
    }
}

// Drains the worker's batch on the worker and the message queue on the main thread. The size is
// read afresh each round, so commands appended during the pass are processed in it as well.
void SubstanceGenerationSystem::ProcessCommands(dynamic_array<SubstanceCommand>& queue)
{
    size_t held = 0;
    for (size_t i = 0; i < queue.size(); ++i)
    {
        // A command may append to the queue it comes from: the copy keeps it valid.
        SubstanceCommand command = queue[i];
        ProcessCommand(command);
        // Lowered after the command has run, so IsBusy stays true while it is at work.
        m_PendingCommands.fetch_sub(1);
        held = std::max(held, queue.size());
    }
    // Storage is given up only after an unusually long queue; shorter ones keep it for the next
    // batch.
    if (held > kKeptQueueCapacity)
    {
        queue.clear();
        queue.shrink_to_fit();
    }
    else
        queue.clear();
}

// Takes the request over and deletes it even when the material has gone, so callers must not use
// it afterwards. Gives null for a missing request or material.
ProceduralMaterial* SubstanceGenerationSystem::ApplyRequest(SubstanceRequest* request)
{
    ProceduralMaterial* material = request != nullptr ? ResolveMaterial(request->materialID, true) : nullptr;
    if (material != nullptr)
        AdoptGenerationResult(*material, *request);
    DeleteSubstanceRequest(request);
    return material;
}

// Runs on whichever thread drains the queue and does not check which: kinds sent with AppendToMain
// run on the worker, kinds sent with PostMessage on the main thread. A new kind has to be sent the
// way its work requires.
void SubstanceGenerationSystem::ProcessCommand(SubstanceCommand& command)
{
    switch (command.kind)
    {
    case kSubstanceRecordTextureInputUse:
        m_TextureInputUses[command.engineHandle].insert(command.materialID);
        break;
    case kSubstanceClearHandleCache:
        // Passing false applies the handle's cache budget in place of its generation budget.
        if (command.request != nullptr && command.request->engineHandle != nullptr)
            ApplyMemoryBudget(command.request->engineHandle, false);
        DeleteSubstanceRequest(command.request);
        break;
    case kSubstanceReportError:
    {
        ProceduralMaterial* material = ResolveMaterial(command.materialID, true);
        LogMessage(FormatString("%s Material(%s) Error Code (%u)", command.message != nullptr ? command.message : "",
                       material != nullptr ? material->GetName() : "INVALID", command.code)
                       .c_str(),
            0, "", __LINE__, kSystemErrorMode, material != nullptr ? material->GetInstanceID() : 0);
        break;
    }
    case kSubstanceLinkPending: LinkPending(); break;
    case kSubstanceResumeGeneration: m_GenerationEnabled.store(1); break;
    case kSubstanceGenerate: Generate(command.request); break;
    case kSubstanceClearCacheForMaterial:
        // Checked again on arrival, because the material may have gone or been marked broken since
        // the message was posted.
        if (ProceduralMaterial* material = ResolveMaterial(command.materialID, true); material != nullptr && !material->HasFlag(kProceduralBroken))
            QueueSubstance(*material, true);
        break;
    case kSubstanceLink:
        // The request now belongs to m_LinkRequests until LinkPending passes it on.
        m_LinkRequests.push_back(command.request);
        m_CollectedLinks.store(int32_t(m_LinkRequests.size()));
        break;
    case kSubstanceApplyAndGenerate:
        if (ProceduralMaterial* material = ApplyRequest(command.request); material != nullptr && !material->HasFlag(kProceduralBroken))
            QueueSubstance(*material, false);
        break;
    case kSubstanceDestroyEngineHandle:
        if (command.engineHandle != nullptr)
            SubstanceEngine::ReleaseHandle(command.engineHandle);
        break;
    case kSubstanceApplyResult:
        // A nonzero code means nothing follows this result, so the count is given back here.
        // Generate sends zero, because its output or dropped message returns the count, and doing
        // both would return it twice.
        if (ProceduralMaterial* material = ApplyRequest(command.request); material != nullptr && command.code != 0)
            material->GivePendingGenerationBack();
        break;
    case kSubstanceOutputReady:
        // The pixel buffer changes owner to the finished list. The code marks the one output that
        // carries its generation's count.
        m_FinishedOutputs[command.materialID].push_back(FinishedOutput{command.textureID, command.output, command.code != 0});
        m_OutputsAwaitingIntegration.fetch_add(1);
        break;
    case kSubstanceWaitForDeviceFence:
        if (GfxDevice* device = GetCurrentOrMainGfxDevice())
            device->WaitOnCPUFence(command.code);
        // Outside the device test, so the counter raised by Integrate comes down even without a
        // device.
        m_FenceWaits.fetch_sub(1);
        break;
    case kSubstanceGenerationDropped:
        if (ProceduralMaterial* material = ResolveMaterial(command.materialID, false))
            material->GivePendingGenerationBack();
        break;
    default: break;
    }
}

// Links all collected requests in one call, then posts each to the main thread: either its result
// alone, or its result followed by a generation.
void SubstanceGenerationSystem::LinkPending()
{
    if (m_LinkRequests.empty())
        return;
    PackSubstances(m_LinkRequests, m_Context);
    // Each request goes to the main thread with its message, which may apply and free it
    // at once: what is needed of the last one afterwards is read before any is posted.
    const int32_t lastMaterialID = m_LinkRequests.back()->materialID;
    bool generatesUnasked = false;
    const bool playing = IsWorldPlaying();
    for (SubstanceRequest* request : m_LinkRequests)
    {
        const bool onRequest = request->loadingBehavior == kProceduralGenerateOnRequest || request->loadingBehavior == kProceduralOnRequestCached;
        SubstanceCommand command;
        command.request = request;
        // While playing, an on-request material with no generation asked for ends here, as does a
        // broken one in any mode. Outside play the on-request behaviours generate like the rest.
        if (request->HasFlag(kProceduralBroken) || (!request->HasFlag(kProceduralGenerateRequested) && playing && onRequest))
        {
            // Nothing follows this link: the count its request took comes back with it.
            command.kind = kSubstanceApplyResult;
            command.code = 1;
        }
        else
        {
            command.kind = kSubstanceApplyAndGenerate;
            generatesUnasked = generatesUnasked || !onRequest;
        }
        PostMessage(command);
    }
    // Queued behind the batch's own messages, so the main thread clears the cache after it has
    // applied every request. One clear is posted for the whole batch, through its last material.
    if (generatesUnasked)
    {
        SubstanceCommand command;
        command.kind = kSubstanceClearCacheForMaterial;
        command.materialID = lastMaterialID;
        PostMessage(command);
    }
    // Only the pointers are dropped; the requests went with the messages and are deleted in
    // ApplyRequest.
    m_LinkRequests.clear();
    m_CollectedLinks.store(0);
}

// Owns the request until it is posted back or deleted. Except for a null request, every path
// returns the material's count once: through a dropped message, or through the first output.
void SubstanceGenerationSystem::Generate(SubstanceRequest* request)
{
    if (request == nullptr)
        return;
    if (m_GenerationEnabled.load() <= 0)
    {
        SubstanceCommand command;
        command.kind = kSubstanceGenerationDropped;
        // Read before the request is deleted below.
        command.materialID = request->materialID;
        PostMessage(command);
        DeleteSubstanceRequest(request);
        return;
    }
    // The engine callbacks find the running request through this member, so it is set before
    // RunGeneration and cleared only at the end.
    m_CurrentRequest = request;
    m_CurrentOutputs.clear();
    const bool handled = RunGeneration(*request, *this);
    const int32_t materialID = request->materialID;
    // The lock is held across all the messages, so the main thread gets the result and the outputs
    // in one step. They are pushed directly because PostMessage would try to take the lock again.
    LockMessages();
    SubstanceCommand apply;
    apply.kind = kSubstanceApplyResult;
    apply.request = request;
    m_PendingCommands.fetch_add(1);
    m_MessageQueue.push_back(apply);
    if (handled)
    {
        // A generation without outputs still gives its count back: an empty output
        // set is delivered as a dropped generation.
        if (m_CurrentOutputs.empty())
        {
            SubstanceCommand dropped;
            dropped.kind = kSubstanceGenerationDropped;
            dropped.materialID = materialID;
            m_PendingCommands.fetch_add(1);
            m_MessageQueue.push_back(dropped);
        }
        bool first = true;
        for (auto& [textureID, output] : m_CurrentOutputs)
        {
            SubstanceCommand ready;
            ready.kind = kSubstanceOutputReady;
            ready.materialID = materialID;
            ready.textureID = textureID;
            ready.output = output;
            // The first output of a generation carries the generation's count.
            ready.code = first ? 1 : 0;
            first = false;
            m_PendingCommands.fetch_add(1);
            m_MessageQueue.push_back(ready);
        }
    }
    else
    {
        // A generation that was not handled delivers no image, so what it had grabbed is freed
        // here.
        for (auto& [textureID, output] : m_CurrentOutputs)
            FreeOutput(output);
        SubstanceCommand dropped;
        dropped.kind = kSubstanceGenerationDropped;
        dropped.materialID = materialID;
        m_PendingCommands.fetch_add(1);
        m_MessageQueue.push_back(dropped);
    }
    UnlockMessages();
    // The buffers have been freed or have gone with their messages, so clearing the map must not
    // free them.
    m_CurrentOutputs.clear();
    m_CurrentRequest = nullptr;
}

// Frees each buffer before its entry goes, since the map holds plain structures that release
// nothing themselves. The iterator continues from what erase returns.
void SubstanceGenerationSystem::DropCurrentOutputsExcept(const SubstanceOutputMap& kept)
{
    for (auto output = m_CurrentOutputs.begin(); output != m_CurrentOutputs.end();)
    {
        if (kept.count(output->first) != 0)
        {
            ++output;
            continue;
        }
        FreeOutput(output->second);
        output = m_CurrentOutputs.erase(output);
    }
}

void SubstanceGenerationSystem::OnOutputCompleted(SubstanceHandle* handle, uint32_t outputIndex, size_t userData)
{
    // The engine hands back the number passed to Compute, which is the system's own address; that
    // is how a static callback reaches the object.
    if (auto* system = reinterpret_cast<SubstanceGenerationSystem*>(userData))
        system->TakeCompletedOutput(handle, outputIndex);
}

// Finds the texture for an engine output through m_OutputRouting and takes the pixels over into
// m_CurrentOutputs under that texture's id. An output without a route is ignored silently.
void SubstanceGenerationSystem::TakeCompletedOutput(SubstanceHandle* handle, uint32_t outputIndex)
{
    SubstanceOutputDesc description{};
    if (SubstanceEngine::GetOutputDesc(handle, outputIndex, &description) != kSubstanceOk)
        return;
    auto found = m_OutputRouting.find(description.outputId);
    if (found == m_OutputRouting.end())
        return;
    if (found->second.GetLinkedUID() != description.outputId)
    {
        LogMessage(FormatString("Received Substance output %08x with no associated texture", description.outputId).c_str(), 0, "", __LINE__,
            kSystemWarningMode, 0);
        return;
    }
    SubstanceTexture& output = m_CurrentOutputs[found->second.texture];
    // The same output may complete twice in one generation; the earlier image is freed before the
    // new one overwrites its pointer.
    FreeOutput(output);
    if (SubstanceEngine::GrabOutput(handle, 2, description.outputId, 1, &output) != kSubstanceOk)
    {
        // Reset so that a partly filled description cannot leave a pointer for FreeOutput to
        // release.
        output = SubstanceTexture{};
        LogMessage("Failed to retrieve substance texture data", 0, "", __LINE__, kSystemErrorMode,
            m_CurrentRequest != nullptr ? m_CurrentRequest->materialID : 0);
    }
}

void SubstanceGenerationSystem::OnMoreMemory(SubstanceHandle*, size_t, size_t userData)
{
    if (auto* system = reinterpret_cast<SubstanceGenerationSystem*>(userData))
        system->OnBudgetExceeded();
}

// Raises the alignment to at least 16: 4 becomes 16, 64 stays 64. Null is allowed to come back, so
// a failure is logged and left to the caller to handle. The cache reader allocates its pixels here
// too.
void* SubstanceGenerationSystem::OnMalloc(size_t bytes, size_t alignment)
{
    void* memory = MallocWithLabel(bytes, std::max<size_t>(alignment, 16), kMemSubstance, kMemoryOptionNullAllowed);
    if (memory == nullptr)
        LogMessage(FormatString("Could not allocate %d bytes in OnMalloc (SubstanceSystem)", int32_t(bytes)).c_str(), 0, "", __LINE__,
            kSystemErrorMode, 0);
    return memory;
}

void SubstanceGenerationSystem::OnFree(void* pointer)
{
    if (pointer != nullptr)
        FreeWithLabel(pointer, kMemSubstance);
}

void SubstanceGenerationSystem::OnInputImage(SubstanceHandle*, size_t userData, uint32_t inputIndex, void*, SubstanceTextureInput* image)
{
    auto* system = reinterpret_cast<SubstanceGenerationSystem*>(userData);
    // The engine also computes outside a generation, when ApplyMemoryBudget runs for a cache
    // clear; there is no current request then and the image is left as it is.
    if (system == nullptr || system->m_CurrentRequest == nullptr || image == nullptr)
        return;
    PrepareTextureInput(*system->m_CurrentRequest, *system, inputIndex, *image);
}

// Engine handles and budgets --------------------------------------------------

void SubstanceGenerationSystem::ReleaseEngineHandle(SubstanceHandle* handle)
{
    if (handle == nullptr)
        return;
    // While the worker is busy it may be using the engine, so the release is queued for it. Only
    // the main thread sets the busy flag, so an idle worker cannot start between this test and the
    // direct release.
    if (IsMainThread() && m_WorkerBusy.load() > 0)
    {
        SubstanceCommand command;
        command.kind = kSubstanceDestroyEngineHandle;
        command.engineHandle = handle;
        AppendToMain(command);
        return;
    }
    SubstanceEngine::ReleaseHandle(handle);
}

void SubstanceGenerationSystem::ForgetHandle(ProceduralEngineHandle* record)
{
    if (record == nullptr)
        return;
    // The uses belong to the main thread. A record whose last reference dies on the worker
    // leaves its entry, which its materials' own forgetting on the main thread drops.
    if (IsMainThread())
        m_TextureInputUses.erase(record->m_EngineHandle);
    ProceduralEngineHandle* expected = record;
    // Clears the owner only if it is this record, so another handle's ownership survives and
    // SetBudgetOwner does not find a record that is going away.
    m_BudgetOwner.compare_exchange_strong(expected, nullptr);
}

// Sets the handle's generation or cache budget and then computes once. A failure of the first call
// is logged and the second is made all the same.
void SubstanceGenerationSystem::ApplyMemoryBudget(ProceduralEngineHandle* record, bool generation)
{
    if (record == nullptr || record->m_EngineHandle == nullptr)
        return;
    const uint64_t budget = generation ? record->GetGenerationBudget() : record->GetCacheBudget();
    const SubstanceHardwareResources resources = MakeSubstanceResources(m_ProcessorUsage.load(), GetProcessorCount(), budget);
    if (SubstanceEngine::SetResources(record->m_EngineHandle, 0, &resources, 0, 0) != kSubstanceOk)
        LogMessage("Failed to set substance memory budget", 0, "", __LINE__, kSystemErrorMode, 0);
    if (SubstanceEngine::Compute(record->m_EngineHandle, reinterpret_cast<size_t>(this)) != kSubstanceOk)
        LogMessage("Failed to update substance memory budget", 0, "", __LINE__, kSystemErrorMode, 0);
}

// Moving from handle A to B puts A back on its cache budget and B on its generation budget. With
// the same engine handle only the generation budget is set again; null clears the owner and
// changes no budget.
void SubstanceGenerationSystem::SetBudgetOwner(ProceduralEngineHandle* record)
{
    ProceduralEngineHandle* previous = m_BudgetOwner.exchange(nullptr);
    if (previous != nullptr && record != nullptr && previous->m_EngineHandle != record->m_EngineHandle)
        ApplyMemoryBudget(previous, false);
    ApplyMemoryBudget(record, true);
    m_BudgetOwner.exchange(record);
}

// Runs inside a computation, so unlike ApplyMemoryBudget it sets the resources and starts no
// Compute. When RaiseBudgetLevel gives false, the budget stays as it is.
void SubstanceGenerationSystem::OnBudgetExceeded()
{
    ProceduralEngineHandle* record = m_CurrentRequest != nullptr ? m_CurrentRequest->engineHandle : nullptr;
    if (record == nullptr || !record->RaiseBudgetLevel())
        return;
    const SubstanceHardwareResources resources = MakeSubstanceResources(m_ProcessorUsage.load(), GetProcessorCount(), record->GetGenerationBudget());
    if (SubstanceEngine::SetResources(record->m_EngineHandle, 0, &resources, 0, 0) != kSubstanceOk)
        LogMessage("Failed to set substance memory budget", 0, "", __LINE__, kSystemErrorMode, 0);
}

// Texture inputs --------------------------------------------------------------

bool SubstanceGenerationSystem::RequestTextureInput(
    int32_t materialID, int32_t textureID, int32_t width, int32_t height, int32_t channels, uint8_t* destination)
{
    // The fields are written before the state is stored with release order, so the main thread, on
    // reading 1 with acquire order, sees them complete. The state goes from 0 (none) to 1 (asked),
    // then to 2 (served) or 3 (refused), and back to 0. The destination must last until the call
    // returns.
    m_TextureInputMaterialID = materialID;
    m_TextureInputID = textureID;
    m_TextureInputWidth = width;
    m_TextureInputHeight = height;
    m_TextureInputChannels = channels;
    m_TextureInputDestination = destination;
    m_TextureInputState.store(1, std::memory_order_release);
    // The main thread serves the request in its step and posts once it has answered; a
    // wake-up that finds the request unanswered waits again, so the image is never read
    // half-filled.
    while (m_TextureInputState.load(std::memory_order_acquire) == 1)
        m_WorkerWait.Wait();
    const bool served = m_TextureInputState.load(std::memory_order_acquire) == 2;
    m_TextureInputState.store(0, std::memory_order_release);
    return served;
}

// The main thread's half of RequestTextureInput. It runs in every step, the wait loops' included,
// because the worker stays blocked until it has an answer.
void SubstanceGenerationSystem::ServeTextureInput()
{
    if (m_TextureInputState.load(std::memory_order_acquire) != 1)
        return;
    // A refusal must still change the state and post, or the worker would wait on; the request
    // then returns false.
    if (m_TextureInputDestination == nullptr || (m_TextureInputChannels != 3 && m_TextureInputChannels != 4))
    {
        m_TextureInputState.store(3, std::memory_order_release);
        m_WorkerWait.Signal();
        return;
    }
    const int32_t width = m_TextureInputWidth;
    const int32_t height = m_TextureInputHeight;
    // The channel count serves as bytes per pixel and as the format value: a width of 256 with 3
    // channels gives rows of 768 bytes.
    ImageReference target(width, height, width * m_TextureInputChannels, TextureFormat(m_TextureInputChannels), m_TextureInputDestination);
    Object* object = m_TextureInputID != 0 ? InstanceIDToObject(m_TextureInputID) : nullptr;
    const Texture* texture = object != nullptr && object->IsDerivedFrom(&Texture::s_TypeRecord) ? static_cast<const Texture*>(object) : nullptr;
    bool read = false;
    if (texture != nullptr)
    {
        // A normal map keeps x in alpha and y in green: it is read with its alpha, rebuilt,
        // and only then narrowed to the three channels the engine may have asked for.
        const bool normalMap = texture->GetUsageMode() == 3;
        std::vector<uint8_t> rgba;
        // Refers to the caller's memory unless a normal map is wanted with three channels; then a
        // four-channel buffer takes its place.
        ImageReference readInto = target;
        if (normalMap && m_TextureInputChannels == 3)
        {
            rgba.resize(size_t(width) * size_t(height) * 4);
            readInto = ImageReference(width, height, width * 4, TextureFormat(4), rgba.data());
        }
        read = texture->ExtractImage(readInto, 2);
        if (read)
        {
            if (normalMap)
            {
                UnpackNormalMapAG(readInto);
                // The buffer is filled only in the three-channel case, so a four-channel normal
                // map is unpacked in place and needs no copy. Pixel 2 moves from byte 8 to byte 6
                // and loses its fourth channel.
                if (!rgba.empty())
                    for (size_t p = 0, count = size_t(width) * size_t(height); p < count; ++p)
                        std::memcpy(m_TextureInputDestination + p * 3, rgba.data() + p * 4, 3);
            }
            target.FlipImageY();
        }
        else
        {
            const ProceduralMaterial* material = ResolveMaterial(m_TextureInputMaterialID, true);
            const char* name = material != nullptr ? material->GetName() : "INVALID";
            // The message depends on this: pixels that are present but could not be extracted
            // point to their format, missing ones to the texture not being in memory.
            const bool inMemory = object->IsDerivedFrom(&Texture2D::s_TypeRecord) && static_cast<const Texture2D*>(object)->HasPixelData();
            LogMessage(FormatString(inMemory ? "ProceduralMaterial(%s): Texture input is compressed in undecompressable format, you should "
                                               "switch it to RAW, then reimport the material"
                                             : "ProceduralMaterial(%s): Unexpected error (Texture input is not in RAM), try a reimport",
                           name)
                           .c_str(),
                0, "", __LINE__, kSystemErrorMode, texture->GetInstanceID());
        }
    }
    // No texture, or one that could not be read: opaque red, so the missing input shows.
    if (!read)
        target.ClearImage(ColorRGBA32(255, 0, 0, 255), 3);
    // The red fill counts as served as well, so the generation goes on. The release store follows
    // the last pixel write, and the worker's acquire load then sees a finished image.
    m_TextureInputState.store(2, std::memory_order_release);
    m_WorkerWait.Signal();
}

void SubstanceGenerationSystem::ReleaseTextureInputImages(ProceduralEngineHandle* record)
{
    if (record == nullptr)
        return;
    // The converted input images live in each generation's request and are freed with it,
    // so the recorded materials hold none between generations; their set stays, for the
    // next cache clear of any of them.
    m_TextureInputUses.try_emplace(record->m_EngineHandle);
}

// Uses arrive by message, so one reported by the worker shows here only after the main thread has
// processed it.
bool SubstanceGenerationSystem::UsesTextureInputs(const ProceduralSharedRecord* handle, int32_t materialID) const
{
    const auto* record = static_cast<const ProceduralEngineHandle*>(handle);
    if (record == nullptr)
        return false;
    const auto found = m_TextureInputUses.find(record->m_EngineHandle);
    return found != m_TextureInputUses.end() && found->second.count(materialID) != 0;
}

void SubstanceGenerationSystem::ForgetTextureInputUse(const ProceduralMaterial& material)
{
    ForgetTextureInputUse(static_cast<ProceduralEngineHandle*>(material.GetData().engineHandle), material.GetInstanceID());
}

// Takes the material out of the handle's set and drops the entry once the set is empty, including
// one that ReleaseTextureInputImages created empty. An unknown handle or id changes nothing else.
void SubstanceGenerationSystem::ForgetTextureInputUse(ProceduralEngineHandle* record, int32_t materialID)
{
    if (record == nullptr)
        return;
    auto found = m_TextureInputUses.find(record->m_EngineHandle);
    if (found == m_TextureInputUses.end())
        return;
    found->second.erase(materialID);
    if (found->second.empty())
        m_TextureInputUses.erase(found);
}

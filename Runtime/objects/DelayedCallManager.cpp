/*
 * Keeps timed callbacks in a multimap sorted by due time and runs the due ones from Update.
 * CallDelayed turns a delay into a due time on one of the shared frame clocks, and Update compares
 * that time with the current clock, walking from the earliest entry. Callbacks may add or cancel
 * entries during the walk, so erasures of single entries go through Remove, which keeps the walk's
 * cursor m_Next valid. At runtime start a scheduler function is installed that sends delayed
 * destruction through the same path.
 */
#include "Runtime/objects/DelayedCallManager.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

TypeRecord DelayedCallManager::s_TypeRecord;

namespace
{
FrameClocks s_Clocks;

double BaseClock(int32_t modeFlags)
{
    const bool fixed = (modeFlags & kDelayedCallFixedClock) != 0;
    const bool frame = (modeFlags & kDelayedCallFrameClock) != 0;
    if (fixed && frame)
        return s_Clocks.fixedTime < s_Clocks.frameTime ? s_Clocks.fixedTime : s_Clocks.frameTime;
    if (fixed)
        return s_Clocks.fixedTime;
    if (frame)
        return s_Clocks.frameTime;
    return s_Clocks.currentTime;
}

// Passes on the object's instance id, not its pointer, so Update can notice that the object has
// gone in the meantime. The combined flags are 0x43, so an Update with mask 0x1 or 0x2 can run the
// entry.
void ScheduleThroughManager(Object* object, DelayedCallFunction callback, void* userData, float delaySeconds,
    DelayedCallCleanupFunction cleanup, float repeatSeconds)
{
    (void)repeatSeconds;
    // Delayed destruction: the earlier of the fixed-step and frame clocks, run at
    // the latest when the manager is cleared.
    CallDelayed(callback, object != nullptr ? object->GetInstanceID() : 0, userData, cleanup,
        kDelayedCallFixedClock | kDelayedCallFrameClock | kDelayedCallRunOnClearAll, delaySeconds, 0.0f);
}

void InstallScheduler(void*)
{
    SetDelayedCallScheduler(ScheduleThroughManager);
}

void RemoveScheduler(void*)
{
    SetDelayedCallScheduler(nullptr);
}

RegisterRuntimeInitializeAndCleanup s_SchedulerRegistration(InstallScheduler, RemoveScheduler, 0);
}

FrameClocks& GetFrameClocks()
{
    return s_Clocks;
}

DelayedCallManager::DelayedCallManager(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode)
{
    // The end iterator means that no walk is under way, so Remove has no cursor to move.
    m_Next = m_Entries.end();
}

DelayedCallManager::~DelayedCallManager() = default;

template<class TransferFunction>
void DelayedCallManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(DelayedCallManager)

void DelayedCallManager::CleanupOnMainThread()
{
    // Must come before the base clean-up: callbacks run by the clear can still find the manager in
    // its slot.
    ClearAll();
    GlobalGameManager::CleanupOnMainThread();
}

DelayedCallManager::Entries::iterator DelayedCallManager::Remove(Entries::iterator entry)
{
    // If the entry about to be erased is the one Update visits next, the cursor steps past it
    // first; otherwise a callback that cancels that entry would leave Update with a dangling
    // iterator.
    if (m_Next == entry)
        ++m_Next;
    --m_Count;
    return m_Entries.erase(entry);
}

void DelayedCallManager::CallDelayed(DelayedCallFunction callback, int32_t instanceID, void* userData,
    DelayedCallCleanupFunction cleanup, int32_t modeFlags, float delay, float repeatRate)
{
    DelayedCall call;
    call.time = double(delay) + BaseClock(modeFlags);
    // With frameCount 7 the entry waits for frame 8, even if its time is reached sooner. The value
    // -1 sets no frame limit.
    call.frame = (modeFlags & kDelayedCallNotBeforeNextFrame) != 0 ? s_Clocks.frameCount + 1 : -1;
    call.repeatRate = repeatRate;
    call.repeat = repeatRate != 0.0f;
    call.userData = userData;
    call.callback = callback;
    call.cleanup = cleanup;
    call.instanceID = instanceID;
    call.modeFlags = modeFlags;
    // An entry added by a callback during pass 5 is stamped 5 and skipped by that pass, so a
    // callback that schedules itself with no delay cannot keep Update looping. One added between
    // passes is open to the next, which is numbered 6.
    call.passNumber = m_PassNumber;
    // A multimap inserts equal keys after the existing ones.
    m_Entries.emplace(call.time, call);
    ++m_Count;
}

void DelayedCallManager::CancelCallDelayed(int32_t instanceID, DelayedCallFunction callback, DelayedCallMatchFunction match, void* matchData)
{
    for (auto it = m_Entries.begin(); it != m_Entries.end();)
    {
        const DelayedCall& call = it->second;
        if (call.instanceID == instanceID && call.callback == callback && (match == nullptr || match(call.userData, matchData)))
        {
            // Erasing destroys the entry that call refers to, so the clean-up works from a copy.
            const DelayedCall removed = call;
            it = Remove(it);
            if (removed.cleanup != nullptr)
                removed.cleanup(removed.userData);
        }
        else
            ++it;
    }
}

// Cancels the object's entries for either callback in one walk, whatever their user data.
void DelayedCallManager::CancelCallDelayed2(int32_t instanceID, DelayedCallFunction a, DelayedCallFunction b)
{
    for (auto it = m_Entries.begin(); it != m_Entries.end();)
    {
        const DelayedCall& call = it->second;
        if (call.instanceID == instanceID && (call.callback == a || call.callback == b))
        {
            const DelayedCall removed = call;
            it = Remove(it);
            if (removed.cleanup != nullptr)
                removed.cleanup(removed.userData);
        }
        else
            ++it;
    }
}

// A one-shot entry is erased before its callback runs, so it is not found from inside that
// callback; a repeating one is, through its next occurrence.
bool DelayedCallManager::HasDelayedCall(int32_t instanceID, DelayedCallFunction callback, DelayedCallMatchFunction match, void* matchData) const
{
    for (const auto& [time, call] : m_Entries)
    {
        (void)time;
        if (call.instanceID == instanceID && call.callback == callback && (match == nullptr || match(call.userData, matchData)))
            return true;
    }
    return false;
}

void DelayedCallManager::Update(int32_t modeMask)
{
    const double now = s_Clocks.currentTime;
    const int32_t frameCount = s_Clocks.frameCount;
    const int32_t pass = ++m_PassNumber;
    auto it = m_Entries.begin();
    // Entries are sorted by time, so the first one not yet due ends the walk.
    while (it != m_Entries.end() && now >= it->second.time)
    {
        m_Next = std::next(it);
        DelayedCall& call = it->second;
        // Skipped entries stay in the map for a later Update. An entry whose flags share no bit
        // with the mask is passed over even when overdue.
        if ((modeMask & call.modeFlags) == 0 || call.passNumber == pass || frameCount < call.frame)
        {
            it = m_Next;
            continue;
        }
        Object* object = FindInstanceIDInTable(call.instanceID);
        // The object no longer exists: the entry is dropped without its callback, and only the
        // clean-up runs.
        if (object == nullptr)
        {
            const DelayedCall removed = call;
            Remove(it);
            if (removed.cleanup != nullptr)
                removed.cleanup(removed.userData);
        }
        else if (call.repeat)
        {
            DelayedCall copy = call;
            // Counts from the due time, not from now, so lateness does not add up: an entry due at
            // 10.0 with rate 0.5 that runs at 10.2 is next due at 10.5.
            copy.time += double(copy.repeatRate);
            if ((copy.modeFlags & kDelayedCallNotBeforeNextFrame) != 0)
                copy.frame = frameCount + 1;
            // The next occurrence goes in before the callback runs, so the callback can cancel its
            // own repetition. The call below uses the local copy, which survives that.
            m_Entries.emplace(copy.time, copy);
            ++m_Count;
            Remove(it);
            copy.callback(object, copy.userData);
        }
        else
        {
            const DelayedCall removed = call;
            Remove(it);
            // The clean-up runs here only when the callback returns 1.
            if (removed.callback(object, removed.userData) == 1 && removed.cleanup != nullptr)
                removed.cleanup(removed.userData);
        }
        // Read from m_Next, not from a local iterator, because the callback may have erased the
        // following entry or cleared the whole map.
        it = m_Next;
    }
    m_Next = m_Entries.end();
}

void DelayedCallManager::ClearAll()
{
    Entries entries;
    // The walk below runs over a local map, so callbacks that add or cancel entries work on
    // m_Entries and cannot disturb it.
    entries.swap(m_Entries);
    m_Count = 0;
    m_Next = m_Entries.end();
    for (auto& [time, call] : entries)
    {
        (void)time;
        if ((call.modeFlags & kDelayedCallRunOnClearAll) != 0)
            if (Object* object = FindInstanceIDInTable(call.instanceID))
                call.callback(object, call.userData);
        if (call.cleanup != nullptr)
            call.cleanup(call.userData);
    }
}

DelayedCallManager* GetDelayedCallManagerPtr()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerDelayedCallManager);
    // The type is checked before the cast, so an object of another class in the slot gives null.
    return manager != nullptr && manager->IsDerivedFrom(&DelayedCallManager::s_TypeRecord) ? static_cast<DelayedCallManager*>(manager)
                                                                                             : nullptr;
}

// Requires a manager in the slot; code that may run without one uses GetDelayedCallManagerPtr.
DelayedCallManager& GetDelayedCallManager()
{
    return *GetDelayedCallManagerPtr();
}

void CallDelayed(DelayedCallFunction callback, int32_t instanceID, void* userData, DelayedCallCleanupFunction cleanup,
    int32_t modeFlags, float delay, float repeatRate)
{
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CallDelayed(callback, instanceID, userData, cleanup, modeFlags, delay, repeatRate);
}

void RegisterDelayedCallManagerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&DelayedCallManager::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "DelayedCallManager", "", 98, int32_t(sizeof(DelayedCallManager)), false, false);
    s_Info.factory = ProduceObjectOfClass<DelayedCallManager>;
    TypeRegistry::RegisterType(s_Info);
}

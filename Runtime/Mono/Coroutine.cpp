/*
 * Steps managed enumerators over several frames for the behaviour that owns them.
 * MonoBehaviour::CreateCoroutine builds a record, links it into the behaviour's list and runs the
 * first step at once. A step calls MoveNext and, if there is more, reads Current; the yielded
 * value decides what continues the record: a delayed call, another coroutine or an asynchronous
 * operation. Whichever it is owns one reference, and a count of zero leads to Cleanup. Stopping
 * cancels pending delayed calls first, then unlinks the record and clears its owner, after which
 * Continue refuses to step it.
 */
#include "Runtime/Mono/Coroutine.h"

#include "Runtime/Mono/internal/CommonClassLookup.h"
#include "Runtime/Mono/internal/LogModes.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DelayedCallManager.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Delayed-call modes of the waits: after the scripts' update and not before the next
// frame; the fixed-step block; the end of the frame.
constexpr int32_t kModeNextFrame = kDelayedCallFrameClock | kDelayedCallNotBeforeNextFrame;
constexpr int32_t kModeFixedStep = kDelayedCallFixedClock;
constexpr int32_t kModeEndOfFrame = 0x20;

// Positions in the core class table, which has 175 handles. Class and Method only cast the handle,
// without a check, so each index must name a row of the matching kind.
constexpr int32_t kCoreMethodInvokeMoveNext = 146;
constexpr int32_t kCoreClassAsyncOperation = 9;
constexpr int32_t kCoreClassWaitForEndOfFrame = 163;
constexpr int32_t kCoreClassWaitForFixedUpdate = 164;
constexpr int32_t kCoreClassWaitForSeconds = 165;

int32_t s_LiveCount = 0;

// Uses the table that is already there, and builds it only when there is none yet. The result is
// null when the row's lookup failed.
ManagedClassPtr CoreClass(int32_t index)
{
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    return table != nullptr ? table->Class(index) : GetCoreScriptingClasses().Class(index);
}

ManagedMethodPtr CoreMethod(int32_t index)
{
    return GetCoreScriptingClasses().Method(index);
}

MonoMethod* CommonMethod(int32_t index)
{
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    return manager != nullptr ? manager->GetCommonClasses().Method(index) : nullptr;
}

// A null wanted class matches nothing, so a wait class missing from the table is not recognised
// and its instances fall through to the later cases of HandleYieldValue.
bool IsOfClass(ManagedClassPtr klass, ManagedClassPtr wanted)
{
    return wanted != nullptr && (klass == wanted || scripting::IsSubclassOfClass(klass, wanted));
}

// A stopped or detached record has no owner, and its messages then carry 0 as their context.
int32_t OwnerID(const Coroutine* coroutine)
{
    return coroutine->owner != nullptr ? coroutine->owner->GetInstanceID() : 0;
}

// Adapts Continue to a callback without a result; the operation has no use for whether the record
// was freed.
void ResumeFromOperation(Object* owner, void* userData)
{
    Coroutine::Continue(owner, userData);
}
} // namespace

// ---- The list

Coroutine* CoroutineList::Oldest() const
{
    // The sentinel is a bare node and not a Coroutine, so the empty list must be ruled out before
    // the cast.
    return IsEmpty() ? nullptr : static_cast<Coroutine*>(m_Head.prev);
}

Coroutine* CoroutineList::Newer(const Coroutine* coroutine) const
{
    // New records go in at the front, so walking prev leads from older to newer until the sentinel
    // is reached.
    return coroutine->prev == &m_Head ? nullptr : static_cast<Coroutine*>(coroutine->prev);
}

int32_t CoroutineList::Count() const
{
    int32_t count = 0;
    for (const CoroutineListNode* node = m_Head.next; node != &m_Head; node = node->next)
        ++count;
    return count;
}

// ---- The record

Coroutine::Coroutine()
{
    ++s_LiveCount;
}

Coroutine::~Coroutine()
{
    --s_LiveCount;
}

int32_t Coroutine::GetLiveCount()
{
    return s_LiveCount;
}

void Coroutine::Free(Coroutine* coroutine)
{
    QuarnDelete(coroutine, kMemNewDelete);
}

int32_t Coroutine::Release(Coroutine* coroutine)
{
    // The result matters to callers that go on using the record: after 0 the pointer is dangling.
    // After 1 it is either still referenced or already cleaned up and kept for its managed object.
    if (--coroutine->refCount == 0)
        return Cleanup(coroutine);
    return 1;
}

int32_t Coroutine::Cleanup(Coroutine* coroutine)
{
    // Set first, so that a script which still holds the managed object and yields it later sees a
    // finished coroutine and does not wait for it.
    coroutine->done = true;
    if (Coroutine* waiter = coroutine->continueWhenFinished)
    {
        // The waiter never continues; its link to this record goes before the
        // reference the link held is dropped, so nothing points here afterwards.
        coroutine->continueWhenFinished = nullptr;
        waiter->waitingFor = nullptr;
        Release(waiter);
    }
    // Only the pointers are cleared. The link's reference was counted on this record, not on the
    // awaited one, so there is nothing to release; the awaited coroutine runs on without a waiter.
    if (Coroutine* awaited = coroutine->waitingFor)
    {
        awaited->continueWhenFinished = nullptr;
        coroutine->waitingFor = nullptr;
    }
    coroutine->Unlink();
    if (AsyncOperation* operation = coroutine->asyncOperation)
    {
        // Forgotten, not cleaned up: the callback's reference is the one dropped now.
        operation->SetResumeCallback(nullptr, nullptr, nullptr, nullptr);
        coroutine->asyncOperation = nullptr;
        // Pairs with the AddRef made when the operation was yielded.
        operation->Release();
    }
    coroutine->enumerator.Release();
    // The managed object still points here, so the memory must stay until ReleaseManagedHold; by
    // now the record is unlinked and has let go of its enumerator.
    if (coroutine->keptByManagedObject != 0)
        return 1;
    Free(coroutine);
    return 0;
}

void Coroutine::ReleaseManagedHold(Coroutine* coroutine)
{
    if (coroutine == nullptr || coroutine->keptByManagedObject == 0)
        return;
    // A count of zero means Cleanup has already run and left the record only for the managed
    // object, so freeing it falls to this call. With a count above zero just the flag is cleared,
    // and the last Release frees the record.
    if (coroutine->refCount <= 0)
    {
        if (coroutine->IsInList())
        {
            LogMessage("coroutine->IsInList()", 0, "", 0, kLogError);
            coroutine->Unlink();
        }
        Free(coroutine);
        return;
    }
    coroutine->keptByManagedObject = 0;
}

bool Coroutine::InvokeMoveNext(Coroutine* coroutine, bool* threw)
{
    *threw = false;
    // Without the managed helper the step reports no more items and no exception, so the coroutine
    // ends as if it had run to its end.
    ManagedMethodPtr invokeMoveNext = CoreMethod(kCoreMethodInvokeMoveNext);
    if (invokeMoveNext == nullptr)
        return false;
    bool result = false;
    ManagedMethodCall call;
    call.ConstructForMethod(invokeMoveNext);
    call.AddObject(coroutine->enumerator.GetTarget());
    // The managed helper answers through this address, not through a return value, so the local
    // must outlive the call. A throw makes the answer false whatever was written.
    call.AddIntPtr(&result);
    call.SetLogContextInstanceID(OwnerID(coroutine));
    if (coroutine->owner != nullptr)
        call.SetProfilerContext(coroutine->owner->GetScriptClass(), coroutine->moveNextMethod);
    ManagedObjectPtr exception = nullptr;
    call.Invoke(&exception);
    *threw = exception != nullptr;
    return result && !*threw;
}

void Coroutine::Run(Coroutine* coroutine, bool* threw)
{
    bool ignored = false;
    Step(coroutine, threw != nullptr ? threw : &ignored);
}

int32_t Coroutine::Continue(Object* owner, void* userData)
{
    Coroutine* coroutine = static_cast<Coroutine*>(userData);
    // Stopping and detaching clear the owner, so a continuation that arrives afterwards ends here.
    // The count is left alone, because the caller's reference is given back through
    // ReleaseCallback.
    if (owner == nullptr || static_cast<Object*>(coroutine->owner) != owner)
    {
        LogMessage("Coroutine continue failure", 0, "", 0, kLogError);
        return 1;
    }
    bool threw = false;
    return Step(coroutine, &threw) ? 1 : 0;
}

bool Coroutine::Step(Coroutine* coroutine, bool* threwOut)
{
    // The step holds its own reference, because the script may stop this very coroutine inside
    // MoveNext and so drop the others. In a first step the count goes from the creator's 1 to 2
    // and back to 1; a wait set up afterwards makes it 2 again.
    ++coroutine->refCount;
    bool threw = false;
    const bool more = InvokeMoveNext(coroutine, &threw);
    *threwOut = threw;
    // Read before the decrement: 1 means that everyone else let go during MoveNext. Cleanup then
    // either frees the record or leaves it for its managed object, and in both cases it must not
    // be stepped further.
    const bool lastHolder = coroutine->refCount == 1;
    if (--coroutine->refCount == 0)
    {
        if (Coroutine::Cleanup(coroutine) == 0)
            return false;
    }
    // After an exception the waiter is not run here. It stays linked until this record's Cleanup,
    // which releases it without continuing it.
    if (lastHolder || threw)
        return true;
    if (more)
    {
        // The script may have stopped the coroutine during MoveNext while another reference kept
        // the record alive; without an owner the yielded value is ignored.
        if (coroutine->owner != nullptr)
            ProcessCurrent(coroutine);
        return true;
    }
    if (Coroutine* waiter = coroutine->continueWhenFinished)
    {
        // Both directions of the link are cut before the waiter runs, since its step may set up a
        // new wait that writes the same fields.
        waiter->waitingFor = nullptr;
        coroutine->continueWhenFinished = nullptr;
        if (waiter->owner != nullptr)
        {
            // Marked before the waiter's step: if the waiter yields this same coroutine again, it
            // continues at once and does not wait for a record that has nothing left to run.
            coroutine->done = true;
            Coroutine::Run(waiter, nullptr);
        }
        // Gives back the reference taken when the waiter was linked. Its step has taken a new one
        // if it waits again; otherwise this may be the last.
        Coroutine::Release(waiter);
    }
    return true;
}

void Coroutine::Schedule(Coroutine* coroutine, int32_t mode, float delay)
{
    DelayedCallManager* manager = GetDelayedCallManagerPtr();
    if (manager == nullptr || coroutine->owner == nullptr)
    {
        // Nothing could ever continue it: the reference goes back at once.
        Release(coroutine);
        return;
    }
    // The call is filed under the owner's instance ID, the same key CancelCoroutineSteps uses to
    // find it. ReleaseCallback travels with it to return the reference the caller took.
    manager->CallDelayed(Continue, coroutine->owner->GetInstanceID(), coroutine, ReleaseCallback, mode, delay, 0.0f);
}

void Coroutine::ProcessCurrent(Coroutine* coroutine)
{
    ManagedObjectPtr target = coroutine->enumerator.GetTarget();
    ManagedMethodCall call;
    // An enumerator may be a struct, which arrives boxed. Its methods expect the address of the
    // value itself and not of the box, hence the unboxing.
    if (scripting::IsValueType(scripting::GetMethodClass(coroutine->currentMethod)))
        call.ConstructForValueInstance(scripting::Unbox(target), coroutine->currentMethod);
    else
        call.ConstructForInstanceMethod(target, coroutine->currentMethod);
    call.SetLogContextInstanceID(OwnerID(coroutine));
    call.SetProfilerContext(coroutine->owner->GetScriptClass(), coroutine->currentMethod);
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr value = call.Invoke(&exception);
    // No reference has been taken yet, so after a throwing Current nothing will continue the
    // coroutine, and it ends when the present holders let go.
    if (exception != nullptr)
        return;
    if (value != nullptr)
    {
        HandleYieldValue(coroutine, value);
        return;
    }
    // A yielded null means waiting for the next frame. The reference is taken before Schedule,
    // which gives it back itself if it cannot file the call.
    ++coroutine->refCount;
    Schedule(coroutine, kModeNextFrame, 0.0f);
}

// Picks the continuation from the class of the yielded value, testing in order: the three timed
// waits, a nested enumerator, a managed Coroutine, an asynchronous operation. Anything else waits
// one frame. A branch that sets up a wait takes one reference for whatever will continue the
// record; a branch that returns without one lets the coroutine end.
void Coroutine::HandleYieldValue(Coroutine* coroutine, ManagedObjectPtr value)
{
    ManagedClassPtr klass = scripting::GetObjectClass(value);
    if (IsOfClass(klass, CoreClass(kCoreClassWaitForSeconds)))
    {
        ++coroutine->refCount;
        float seconds;
        // The duration is read straight from the managed object as the float right behind the
        // object header, so it must remain the first field of the managed class. A wait of 2.5
        // seconds gives a delay of 2.5, and one of 0 still waits for the next frame because of the
        // mode.
        memcpy(&seconds, reinterpret_cast<const char*>(value) + kManagedObjectHeaderSize, sizeof(seconds));
        if (std::isnan(seconds))
        {
            LogMessage("float.NaN has been passed into WaitForSeconds which will result in an infinite wait time.", 0, "", 0, kLogError);
            // Never due, and still ordered among the other delayed calls.
            seconds = std::numeric_limits<float>::infinity();
        }
        Schedule(coroutine, kModeNextFrame, seconds);
        return;
    }
    if (IsOfClass(klass, CoreClass(kCoreClassWaitForFixedUpdate)))
    {
        ++coroutine->refCount;
        Schedule(coroutine, kModeFixedStep, 0.0f);
        return;
    }
    if (IsOfClass(klass, CoreClass(kCoreClassWaitForEndOfFrame)))
    {
        ++coroutine->refCount;
        Schedule(coroutine, kModeEndOfFrame, -1.0f);
        return;
    }
    MonoClass* enumeratorInterface = CommonClass(CommonManagedClassTable::kIEnumerator);
    // An interface needs IsSubclassOf here; the other cases compare classes through IsOfClass.
    if (enumeratorInterface != nullptr && (klass == enumeratorInterface || scripting::IsSubclassOf(klass, enumeratorInterface)))
    {
        ++coroutine->refCount;
        Coroutine* child = nullptr;
        // The child runs its first step inside this call. True with a null child means it has
        // already finished, so the reference taken above goes to a one-frame wait instead of a
        // link.
        if (!coroutine->owner->CreateCoroutine(value, nullptr, &child))
        {
            // The child could not start: this one never continues, and the
            // reference taken for the child's link goes back.
            Release(coroutine);
            return;
        }
        if (child != nullptr)
        {
            // The mark lets the cancel predicates look from a child to its parent: when A yields
            // the enumerator of B, a cancel by A's record or enumerator also matches B's pending
            // step.
            child->startedByYield = true;
            coroutine->startedByYield = true;
            child->continueWhenFinished = coroutine;
            coroutine->waitingFor = child;
            return;
        }
        Schedule(coroutine, kModeNextFrame, 0.0f);
        return;
    }
    if (IsOfClass(klass, CoreClass(kCoreClassCoroutine)))
    {
        if (Coroutine* awaited = FromManagedObject(value))
        {
            if (awaited->done)
            {
                // A finished coroutine costs no wait: the next step runs now, nested in the
                // current one, and takes its own reference.
                Continue(coroutine->owner, coroutine);
                return;
            }
            // There is a single continueWhenFinished pointer, so a second waiter is turned away.
            // No reference is taken for it, and it is not continued.
            if (awaited->continueWhenFinished != nullptr)
            {
                LogMessage("Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can wait for another coroutine!",
                    0, "", 0, kLogPlain, OwnerID(coroutine));
                return;
            }
            ++coroutine->refCount;
            awaited->continueWhenFinished = coroutine;
            coroutine->waitingFor = awaited;
            return;
        }
    }
    if (IsOfClass(klass, CoreClass(kCoreClassAsyncOperation)))
    {
        if (auto* operation = static_cast<AsyncOperation*>(scripting::GetWrapperNativePointer(value)))
        {
            ++coroutine->refCount;
            // The operation is over, so no callback is registered and the coroutine goes on in the
            // next frame. The same fallback serves an operation that already has a callback, as it
            // has room for one.
            if (operation->IsDone())
            {
                Schedule(coroutine, kModeNextFrame, 0.0f);
                return;
            }
            if (operation->HasResumeCallback())
            {
                LogMessage("This asynchronous operation is already being yielded from another coroutine. An asynchronous operation can only be yielded once.",
                    0, "", 0, kLogError);
                Schedule(coroutine, kModeNextFrame, 0.0f);
                return;
            }
            operation->SetResumeCallback(ResumeFromOperation, coroutine->owner, coroutine, ReleaseCallback);
            // An operation that has resumed the coroutine stays referenced until a later one
            // replaces it here or Cleanup drops it.
            if (AsyncOperation* previous = coroutine->asyncOperation)
                previous->Release();
            operation->AddRef();
            coroutine->asyncOperation = operation;
            return;
        }
    }
    ++coroutine->refCount;
    Schedule(coroutine, kModeNextFrame, 0.0f);
}

bool Coroutine::MatchesMethodName(void* userData, void* name)
{
    const Coroutine* coroutine = static_cast<const Coroutine*>(userData);
    return coroutine->method != nullptr && name != nullptr
        && strcmp(scripting::GetMethodName(coroutine->method), static_cast<const char*>(name)) == 0;
}

bool Coroutine::MatchesEnumerator(void* userData, void* enumerator)
{
    const Coroutine* coroutine = static_cast<const Coroutine*>(userData);
    // Compares object identity, so only the very enumerator object that was started matches, not
    // another one from the same method.
    if (coroutine->enumerator.GetTarget() == enumerator)
        return true;
    return coroutine->startedByYield && coroutine->continueWhenFinished != nullptr
        && coroutine->continueWhenFinished->enumerator.GetTarget() == enumerator;
}

bool Coroutine::MatchesCoroutine(void* userData, void* key)
{
    const Coroutine* coroutine = static_cast<const Coroutine*>(userData);
    // Also true for a child whose parent is the key, so that stopping the parent cancels the step
    // the child is waiting for.
    return coroutine == key || (coroutine->startedByYield && coroutine->continueWhenFinished == key);
}

Coroutine* Coroutine::FromManagedObject(ManagedObjectPtr object)
{
    return object != nullptr ? static_cast<Coroutine*>(scripting::GetWrapperNativePointer(object)) : nullptr;
}

ManagedObjectPtr Coroutine::CreateManagedObject(Coroutine* coroutine)
{
    ManagedClassPtr klass = CoreClass(kCoreClassCoroutine);
    if (klass == nullptr)
        return nullptr;
    ManagedObjectPtr object = scripting::CreateObject(klass);
    if (object == nullptr)
        return nullptr;
    scripting::SetWrapperNativePointer(object, coroutine);
    // The hold is a flag beside the count, so a script that keeps the object does not keep the
    // coroutine running; it only keeps the memory valid.
    coroutine->keptByManagedObject = 1;
    return object;
}

// ---- The owner's side

bool MonoBehaviour::CreateCoroutine(ManagedObjectPtr enumerator, ManagedMethodPtr method, Coroutine** out)
{
    *out = nullptr;
    ManagedMethodPtr moveNext = nullptr;
    ManagedMethodPtr current = nullptr;
    if (enumerator != nullptr)
    {
        // The interface methods are resolved to the enumerator's own implementations once, here.
        // ProcessCurrent calls the getter directly, while the MoveNext found here serves as the
        // profiler context.
        if (MonoMethod* interfaceMoveNext = CommonMethod(CommonManagedClassTable::kIEnumeratorMoveNext))
            moveNext = scripting::GetVirtualMethod(enumerator, interfaceMoveNext);
        if (MonoMethod* interfaceCurrent = CommonMethod(CommonManagedClassTable::kIEnumeratorGetCurrent))
            current = scripting::GetVirtualMethod(enumerator, interfaceCurrent);
    }
    if (moveNext == nullptr || current == nullptr)
    {
        const EngineString text = method != nullptr
            ? FormatString("Coroutine '%s' couldn't be started!", scripting::GetMethodName(method))
            : EngineString("Coroutine couldn't be started!");
        LogMessage(text.c_str(), 0, "", 0, kLogPlain, GetInstanceID());
        return false;
    }
    Coroutine* coroutine = QUARN_NEW(Coroutine, kMemNewDelete)();
    coroutine->enumerator.AcquireStrong(enumerator);
    coroutine->method = method;
    coroutine->moveNextMethod = moveNext;
    coroutine->currentMethod = current;
    coroutine->owner = this;
    // Linked before the first step, so that a stop requested by the script during that step
    // already finds the record.
    m_Coroutines.PushFront(*coroutine);

    bool threw = false;
    Coroutine::Run(coroutine, &threw);
    // Only the creator's reference is left, so nothing will continue the coroutine: it finished,
    // threw or set up no wait. The release ends it, and the caller gets a null record with true
    // unless the step threw.
    if (coroutine->refCount <= 1)
    {
        Coroutine::Release(coroutine);
        return !threw;
    }
    // Something else now holds the record, for example a delayed call that brought the count to 2,
    // so this release leaves it alive for the caller.
    Coroutine::Release(coroutine);
    *out = coroutine;
    return true;
}

ManagedObjectPtr MonoBehaviour::StartCoroutineFromEnumerator(ManagedObjectPtr enumerator)
{
    if (!IsActiveInHierarchy())
    {
        LogMessage(FormatString("Coroutine couldn't be started because the the game object '%s' is inactive!", GetName()).c_str(),
            0, "", 0, kLogError, GetInstanceID());
        return nullptr;
    }
    Coroutine* coroutine = nullptr;
    CreateCoroutine(enumerator, nullptr, &coroutine);
    // A coroutine that finished within its first step has no record left, so the script gets null
    // just as for a failed start.
    return coroutine != nullptr ? Coroutine::CreateManagedObject(coroutine) : nullptr;
}

Coroutine* MonoBehaviour::StartCoroutineFromResult(ManagedMethodPtr method, ManagedObjectPtr result)
{
    // A script method's result starts a coroutine only if the method itself qualifies; otherwise
    // the result is ignored.
    if (result == nullptr || !IsCoroutineMethod(method))
        return nullptr;
    Coroutine* coroutine = nullptr;
    CreateCoroutine(result, method, &coroutine);
    return coroutine;
}

// Ends one record's tie to its behaviour. It drops the reference of a coroutine link or an
// operation's callback, but not that of a pending delayed call, which is why callers cancel those
// first. The record may be freed here, so it must not be used afterwards unless the caller holds a
// reference.
void MonoBehaviour::StopCoroutineRecord(Coroutine* coroutine)
{
    coroutine->Unlink();
    coroutine->owner = nullptr;
    if (Coroutine* awaited = coroutine->waitingFor)
    {
        awaited->continueWhenFinished = nullptr;
        coroutine->waitingFor = nullptr;
        // The awaited coroutine will no longer release its waiter, so the link's reference is
        // dropped here; the awaited one itself keeps running.
        Coroutine::Release(coroutine);
    }
    else if (coroutine->asyncOperation != nullptr && coroutine->asyncOperation->HasResumeCallback())
    {
        // A callback still in place means its reference is outstanding. If this was the last one,
        // Cleanup also takes the callback off the operation.
        Coroutine::Release(coroutine);
    }
}

void MonoBehaviour::CancelCoroutineSteps(DelayedCallMatchFunction match, void* key)
{
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(GetInstanceID(), Coroutine::Continue, match, key);
}

void MonoBehaviour::StopAllCoroutines()
{
    if (m_Coroutines.IsEmpty())
        return;
    CancelCoroutineSteps(nullptr, nullptr);
    // Ends because StopCoroutineRecord unlinks the record before anything else; taking the oldest
    // afresh each time also copes with records that vanish along with another.
    while (Coroutine* oldest = m_Coroutines.Oldest())
        StopCoroutineRecord(oldest);
}

void MonoBehaviour::StopCoroutineByName(const char* name)
{
    if (name == nullptr)
        return;
    // The cancel covers every pending step whose method has this name, whereas the loop below
    // stops just the oldest record still listed.
    CancelCoroutineSteps(Coroutine::MatchesMethodName, const_cast<char*>(name));
    for (Coroutine* coroutine = m_Coroutines.Oldest(); coroutine != nullptr; coroutine = m_Coroutines.Newer(coroutine))
    {
        if (coroutine->method != nullptr && strcmp(scripting::GetMethodName(coroutine->method), name) == 0)
        {
            StopCoroutineRecord(coroutine);
            // The record may be gone by now, so the walk must not go on from it.
            return;
        }
    }
}

void MonoBehaviour::StopCoroutineByEnumerator(ManagedObjectPtr enumerator)
{
    if (enumerator == nullptr)
        return;
    // Also reaches the step of a child that the enumerator's coroutine is waiting for; the loop
    // below looks for the enumerator's own record.
    CancelCoroutineSteps(Coroutine::MatchesEnumerator, enumerator);
    for (Coroutine* coroutine = m_Coroutines.Oldest(); coroutine != nullptr; coroutine = m_Coroutines.Newer(coroutine))
    {
        if (coroutine->enumerator.GetTarget() == enumerator)
        {
            StopCoroutineRecord(coroutine);
            return;
        }
    }
}

void MonoBehaviour::StopCoroutine(Coroutine* coroutine)
{
    if (coroutine == nullptr)
        return;
    // Held across the cancel, which may drop the last other reference.
    ++coroutine->refCount;
    CancelCoroutineSteps(Coroutine::MatchesCoroutine, coroutine);
    StopCoroutineRecord(coroutine);
    Coroutine::Release(coroutine);
}

void MonoBehaviour::DetachAllCoroutines()
{
    // Whoever still holds a record releases it later; it is never stepped again.
    while (Coroutine* oldest = m_Coroutines.Oldest())
    {
        // No reference is dropped here. With the owner cleared, a later Continue is refused and
        // Schedule hands its reference straight back.
        oldest->Unlink();
        oldest->owner = nullptr;
    }
}

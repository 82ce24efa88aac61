/*
 * Checks how native code holds managed objects through garbage collector handles, and what remains
 * after such a handle is released or its object collected. Objects are acquired under each kind,
 * read back through the reference and through the handle, and then released. The collection test
 * creates its objects in separate calls and clears the stack before collecting, since a leftover
 * pointer could keep them alive. The last test follows an engine object and its wrapper, whose
 * links to each other must be cut together.
 */
#include "Runtime/utilities/ManagedReference.h"

#include "Runtime/objects/Object.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/tests/TestRuntime.h"

#include <gtest/gtest.h>

namespace
{
class ManagedReferenceTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(EnsureTestRuntime()); }
};

// Asking for the highest generation makes the collector cover the younger ones too, so an object's
// age does not decide whether it is examined.
void FullCollection()
{
    scripting::CollectGarbage(scripting::GetMaxGCGeneration());
}

// Kept out of line so that no register or live stack slot of the test holds the
// object once this returns.
__attribute__((noinline)) void AcquireToGarbage(ManagedReference& reference, int32_t kind)
{
    reference.Acquire(scripting::CreateObject(TestClass("Thing")), kind);
}

// Overwrites 16 KB below the caller's frame, where earlier calls may have left object pointers.
// The volatile writes cannot be optimised away, and staying out of line gives the buffer a frame
// of its own.
__attribute__((noinline)) void ScrubStack()
{
    volatile char scratch[16384];
    for (size_t i = 0; i < sizeof(scratch); ++i)
        scratch[i] = 0;
}
} // namespace

TEST_F(ManagedReferenceTest, KindsDecideHowTheTargetIsHeldAndRead)
{
    ManagedObjectPtr object = scripting::CreateObject(TestClass("Thing"));
    struct Case
    {
        int32_t kind;
        // True when the reference also keeps the object's address directly. A weak reference must
        // not do that, since the object may be collected at any time and the address would go
        // stale.
        bool cached;
    };
    for (const Case c : {Case{ManagedReference::kKindNone, true}, Case{ManagedReference::kKindWeak, false},
             Case{ManagedReference::kKindStrong, true}})
    {
        ManagedReference reference;
        reference.Acquire(object, c.kind);
        EXPECT_TRUE(reference.HasHandle());
        EXPECT_EQ(c.kind, reference.kind);
        EXPECT_EQ(c.cached ? object : nullptr, reference.cachedObject);
        EXPECT_EQ(object, reference.GetTarget());
        EXPECT_EQ(object, scripting::GetGCHandleTarget(reference.handle));
        EXPECT_TRUE(reference.IsInCurrentDomain());
        // Release undoes everything at once: the handle, the kind and the target all go back to
        // those of an empty reference.
        reference.Release();
        EXPECT_FALSE(reference.HasHandle());
        EXPECT_EQ(ManagedReference::kKindNone, reference.kind);
        EXPECT_EQ(nullptr, reference.GetTarget());
        EXPECT_FALSE(reference.IsInCurrentDomain());
    }
    ManagedReference empty;
    EXPECT_EQ(nullptr, empty.GetTarget());
    // Releasing a reference that never held anything must be harmless.
    empty.Release();
    ManagedReference strongNull;
    // A null object gets the kind but no handle, so the kind alone does not show that something is
    // held; HasHandle does.
    strongNull.AcquireStrong(nullptr);
    EXPECT_FALSE(strongNull.HasHandle());
    EXPECT_EQ(ManagedReference::kKindStrong, strongNull.kind);
    EXPECT_EQ(nullptr, strongNull.GetTarget());
}

TEST_F(ManagedReferenceTest, FreeHandleKeepsTheFieldsAndARawHandleIsReadThroughIt)
{
    ManagedObjectPtr object = scripting::CreateObject(TestClass("Thing"));
    ManagedReference reference;
    reference.AcquireStrong(object);
    const uint32_t handle = reference.handle;
    // A reference can take over a handle made directly through the runtime. Its kind stays none
    // and nothing is cached, so the target is read through the handle.
    ManagedReference raw(mono_gchandle_new(reinterpret_cast<MonoObject*>(object), 1));
    EXPECT_EQ(ManagedReference::kKindNone, raw.kind);
    EXPECT_EQ(object, raw.GetTarget());
    raw.Release();
    reference.FreeHandle();
    EXPECT_EQ(handle, reference.handle);
    EXPECT_EQ(object, reference.cachedObject);
    // FreeHandle leaves the old handle number in place. It is cleared by hand here so that nothing
    // later uses or frees a handle that is already gone.
    reference.handle = ManagedReference::kNoHandle;
}

TEST_F(ManagedReferenceTest, StrongAndPinnedReferencesKeepTheirObjectsAliveAndWeakOnesDoNot)
{
    // The collector scans stacks conservatively: a stray word may keep one object of
    // garbage alive, so the weak case is shown on many objects.
    constexpr int kWeakCount = 256;
    ManagedReference strong;
    ManagedReference pinned;
    // Static storage keeps the 256 references out of the stack area that is scrubbed and scanned.
    static ManagedReference weak[kWeakCount];
    AcquireToGarbage(strong, ManagedReference::kKindStrong);
    AcquireToGarbage(pinned, ManagedReference::kKindNone);
    for (ManagedReference& reference : weak)
        AcquireToGarbage(reference, ManagedReference::kKindWeak);
    // The order matters: first drop stray pointers from the stack, then collect. The other way
    // round, they could still keep objects alive during the collection.
    ScrubStack();
    FullCollection();
    ASSERT_NE(nullptr, strong.GetTarget());
    ASSERT_NE(nullptr, pinned.GetTarget());
    EXPECT_EQ(TestClass("Thing"), scripting::GetObjectClass(strong.GetTarget()));
    EXPECT_EQ(TestClass("Thing"), scripting::GetObjectClass(pinned.GetTarget()));
    int collected = 0;
    for (ManagedReference& reference : weak)
    {
        // A weak handle outlives its object. Only the target turns null, so the handle still has
        // to be released.
        EXPECT_TRUE(reference.HasHandle());
        collected += reference.GetTarget() == nullptr ? 1 : 0;
        reference.Release();
    }
    // Asks for at least 128 of the 256 to be gone and not for all of them, which leaves room for
    // objects kept by stray words.
    EXPECT_GE(collected, kWeakCount / 2);
    strong.Release();
    pinned.Release();
}

namespace
{
// An engine object outside the instance-id table, enough for its wrapper binding.
class WrappedObject : public Object
{
public:
    WrappedObject()
        : Object(kMemBaseObject)
    {
    }
};
} // namespace

TEST_F(ManagedReferenceTest, AnEngineObjectBindsItsWrapperStronglyAndDetachesIt)
{
    WrappedObject native;
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr wrapper = scripting::CreateWrapperObjectAndConstruct(TestClass("Wrapper"), &native, &exception);
    ASSERT_NE(nullptr, wrapper);
    EXPECT_EQ(nullptr, exception);
    EXPECT_EQ(&native, scripting::GetWrapperNativePointer(wrapper));
    // Bound by reference and not copied, so the checks after the detaching see the object's
    // current state.
    const ManagedReference& reference = native.GetManagedReference();
    EXPECT_EQ(ManagedReference::kKindStrong, reference.kind);
    EXPECT_EQ(wrapper, reference.GetTarget());
    // Detaching cuts both directions: the wrapper forgets its native object and the object drops
    // its handle. Repeating it further down must change nothing.
    native.SetManagedWrapper(nullptr);
    EXPECT_EQ(nullptr, scripting::GetWrapperNativePointer(wrapper));
    EXPECT_FALSE(reference.HasHandle());
    EXPECT_EQ(nullptr, reference.GetTarget());
    native.SetManagedWrapper(nullptr);
    EXPECT_FALSE(reference.HasHandle());
}

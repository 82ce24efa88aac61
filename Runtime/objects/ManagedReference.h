#pragma once

#include <cstdint>

// The managed runtime's objects are opaque to the object core.
struct ManagedObject;
typedef ManagedObject* ManagedObjectPtr;

// The garbage-collector handle operations of the managed runtime, installed by the
// scripting layer when it starts. Until then (or when it is absent) no handle can be
// taken, so every ManagedReference stays empty.
struct ScriptingHandleFunctions
{
    uint32_t (*acquireStrongHandle)(ManagedObjectPtr object);
    uint32_t (*acquireWeakHandle)(ManagedObjectPtr object);
    void (*releaseHandle)(uint32_t handle);
    // Null once the target of a weak handle has been collected.
    ManagedObjectPtr (*getHandleTarget)(uint32_t handle);
    // Stores the native object's pointer in its managed wrapper (null: unbind).
    void (*setNativeObjectPointer)(ManagedObjectPtr object, void* nativeObject);
};

// Null uninstalls. The functions must stay valid while installed.
void SetScriptingHandleFunctions(const ScriptingHandleFunctions* functions);
const ScriptingHandleFunctions* GetScriptingHandleFunctions();

// Binds a native object to its managed wrapper: a garbage-collector handle and its
// kind, and for strong references the cached managed object. Main thread only.
struct ManagedReference
{
    static constexpr uint32_t kNoHandle = 0xFFFFFFFFu;
    enum Kind : int32_t
    {
        kKindNone = 0,
        kKindWeak = 1,
        kKindStrong = 2,
    };

    uint32_t handle = kNoHandle;
    int32_t kind = kKindNone;
    ManagedObjectPtr cachedObject = nullptr;

    bool HasHandle() const { return handle != kNoHandle; }
    // The cached pointer for a strong reference, else the handle's target; null
    // without a handle.
    ManagedObjectPtr GetTarget() const;

    // Takes a strong handle on the object and caches it; a null object (or no managed
    // runtime) leaves the reference empty. An existing handle is released first.
    void AcquireStrong(ManagedObjectPtr object);
    // A weak handle on the object (kind 1); the object is not cached.
    void AcquireWeak(ManagedObjectPtr object);
    // Frees the handle, if any, and resets the reference to empty.
    void Release();
};

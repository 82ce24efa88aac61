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
    // Whether the handle belongs to the calling thread's application domain.
    bool (*isHandleInCurrentDomain)(uint32_t handle);
    // The native object's pointer stored in a managed wrapper; null once unbound.
    void* (*getNativeObjectPointer)(ManagedObjectPtr object);
};

// Null uninstalls. The functions must stay valid while installed.
void SetScriptingHandleFunctions(const ScriptingHandleFunctions* functions);
const ScriptingHandleFunctions* GetScriptingHandleFunctions();

// A garbage-collector handle on a managed object, with the kind that says how it was
// made and how its target is read: kind 0 (kKindNone) holds a pinned handle read
// through the handle, kind 1 (kKindWeak) a weak handle that reads null once its object
// has been collected, kind 2 (kKindStrong) a pinned handle whose object is cached and
// read without a runtime call. An empty reference is recognised by its handle alone.
// Every engine object embeds one for its managed wrapper. The record owns its handle;
// it has no lock of its own (its holder's applies).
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
    ManagedReference() = default;
    // Takes over a raw handle value, read through the handle (kind 0).
    explicit ManagedReference(uint32_t rawHandle)
        : handle(rawHandle)
    {
    }

    // The cached pointer for kind 2, else the handle's target; null without a handle.
    ManagedObjectPtr GetTarget() const;

    // Holds a new handle of the kind on the object: weak for kind 1, pinned otherwise;
    // kinds 0 and 2 cache the object. The kind is kept even for a null object (or
    // without a managed runtime), which leaves no handle. A held handle is released
    // first.
    void Acquire(ManagedObjectPtr object, int32_t newKind);
    void AcquireStrong(ManagedObjectPtr object) { Acquire(object, kKindStrong); }
    void AcquireWeak(ManagedObjectPtr object) { Acquire(object, kKindWeak); }
    // Frees the handle, if any, and resets the reference to empty.
    void Release();
    // Frees the handle, if any, and changes no field.
    void FreeHandle();
    // False without a handle; else whether the handle belongs to the current domain.
    bool IsInCurrentDomain() const;
};

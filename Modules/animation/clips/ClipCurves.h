#pragma once

// The curve records a clip keeps in memory, one list per kind, and the clip's
// events. Every record copies deeply (its keys into a new array under the source
// array's label, its strings), so the lists never move records as raw bytes.

#include "Runtime/math/AnimationCurve.h"
#include "Runtime/math/QuaternionCurve.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class AnimationState;
class Component;
struct ManagedObject;
struct TypeRecord;

// (The stored forms: ClipRecordTransfer.h.)

// The standard containers' allocator for the clip's lists: the "Animation" label,
// 16-byte alignment, at most 2^31 - 1 records.
template<typename T>
struct ClipRecordAllocator
{
    typedef T value_type;
    ClipRecordAllocator() = default;
    template<typename U>
    ClipRecordAllocator(const ClipRecordAllocator<U>&) {}

    T* allocate(size_t count)
    {
        // The container keeps count within max_size; a refused block ends in the memory
        // manager's out-of-memory report.
        return static_cast<T*>(MallocWithLabel(count * sizeof(T), alignof(T) > 16 ? alignof(T) : 16, kMemAnimation));
    }
    void deallocate(T* pointer, size_t) { FreeWithLabel(pointer, kMemAnimation); }
    static constexpr size_t max_size() { return 0x7fffffff; }
    template<typename U>
    bool operator==(const ClipRecordAllocator<U>&) const { return true; }
};

template<typename T>
using ClipRecordList = std::vector<T, ClipRecordAllocator<T>>;

// A Euler, position or scale curve: the transform's path below the animated root
// ("" = the root). Euler values are degrees, applied in the curve's rotation order.
struct Vector3Curve
{
    explicit Vector3Curve(MemoryLabel keyLabel = kMemAnimation) : curve(keyLabel) {}

    EngineString path;
    AnimationCurveVector3 curve;
    // The cached curve-id hash; 0 until computed.
    uint32_t hash = 0;

    static const char* GetTypeString() { return "Vector3Curve"; }
    // Key count, the three curve integers, the path's length: a stored count is
    // accepted only when that many records fit in the bytes left.
    static constexpr size_t kMinimumSerializedSize = 20;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Any other float property: the path, the field path or special name bound on the
// object of the class (a script field when script is set).
struct FloatCurve
{
    explicit FloatCurve(MemoryLabel keyLabel = kMemAnimation) : curve(keyLabel) {}

    EngineString path;
    EngineString attribute;
    const TypeRecord* type = nullptr;
    // Instance id of the MonoScript of a script-field curve, else 0.
    int32_t script = 0;
    AnimationCurve curve;
    uint32_t hash = 0;

    static const char* GetTypeString() { return "FloatCurve"; }
    // Key count, three integers, two string lengths, the class id, the script.
    static constexpr size_t kMinimumSerializedSize = 40;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct PPtrKeyframe
{
    float time = 0.0f;
    // The referenced object's instance id.
    int32_t value = 0;

    static const char* GetTypeString() { return "PPtrKeyframe"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// An object-reference property, keyed by time.
struct PPtrCurve
{
    EngineString path;
    EngineString attribute;
    const TypeRecord* type = nullptr;
    int32_t script = 0;
    dynamic_array<PPtrKeyframe> curve{kMemAnimation};

    static const char* GetTypeString() { return "PPtrCurve"; }
    // Key count, two string lengths, the class id, the script.
    static constexpr size_t kMinimumSerializedSize = 28;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// What the Animator tells scripts of one of its states, nine 32-bit words in the order
// scripts read them.
struct AnimatorStateInfo
{
    int32_t nameID = 0;
    int32_t pathID = 0;
    int32_t fullPathID = 0;
    float normalizedTime = 0.0f;
    float length = 0.0f;
    float speed = 0.0f;
    float speedMultiplier = 0.0f;
    int32_t tagID = 0;
    int32_t loop = 0;
};
static_assert(sizeof(AnimatorStateInfo) == 36, "scripts read nine words");

// A clip the Animator plays: its instance id and blend weight.
struct AnimatorClipInfo
{
    int32_t clipInstanceID = 0;
    float weight = 0.0f;
};

// The form handed to scripts: the weight as it is, the clip id only when it is 0 or
// names an object that is loaded or can be loaded, else 0.
AnimatorClipInfo ToScriptAnimatorClipInfo(const AnimatorClipInfo& info);

// A call a clip makes when playback passes its time: the method name and its
// possible arguments, and whether a receiver is required (message options).
struct AnimationEvent
{
    float time = 0.0f;
    EngineString functionName;
    EngineString stringParameter;
    int32_t objectReferenceParameter = 0;
    float floatParameter = 0.0f;
    int32_t intParameter = 0;
    int32_t messageOptions = 0;

    static const char* GetTypeString() { return "AnimationEvent"; }

    // Between the record and a managed AnimationEvent of the module's assembly (its
    // class table must have the event's fields). ToManaged fills time, names and
    // parameters (new managed strings, the wrapper of the referenced object or null)
    // and the context of the firing: with a state the legacy source and the state's
    // wrapper, else with the Animator's clip information the Animator source; the
    // Animator's state and clip information are copied when given, else left zero.
    // FromManaged copies the persistent fields back (the reference as its object's
    // instance id, 0 for none or a destroyed object).
    static void ToManaged(const AnimationEvent& event, ManagedObject* managed, AnimationState* state,
        const AnimatorStateInfo* stateInfo = nullptr, const AnimatorClipInfo* clipInfo = nullptr);
    static void FromManaged(ManagedObject* managed, AnimationEvent& event);
    // Delivers the event to every script component of the receiver's GameObject
    // (enabled or not) whose class has a method of the event's name, with the one
    // argument its parameter asks for (float, int, enum, string, an Object or the
    // AnimationEvent itself). False, with nothing called, when the GameObject is not
    // active. Main thread; immediate destruction is refused while a method runs.
    static bool FireToGameObject(const AnimationEvent& event, class Component& receiver, AnimationState* state,
        const AnimatorStateInfo* stateInfo, const AnimatorClipInfo* clipInfo);

    // Time, two string lengths, the object, three numbers.
    static constexpr size_t kMinimumSerializedSize = 36;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

inline bool EventTimeLess(const AnimationEvent& a, const AnimationEvent& b)
{
    return a.time < b.time;
}

// Whether a keyed curve record drives anything: it has keys and both ends of its key
// range are finite.
template<typename Record>
bool HasFiniteKeyRange(const Record& record)
{
    if (record.curve.GetKeyCount() == 0)
        return false;
    float first, last;
    record.curve.GetRange(first, last);
    return std::isfinite(first) && std::isfinite(last);
}

typedef ClipRecordList<QuaternionCurve> QuaternionCurves;
typedef ClipRecordList<Vector3Curve> Vector3Curves;
typedef ClipRecordList<FloatCurve> FloatCurves;
typedef ClipRecordList<PPtrCurve> PPtrCurves;
typedef ClipRecordList<AnimationEvent> AnimationEvents;

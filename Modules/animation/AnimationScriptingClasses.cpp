/*
 * Looks up the animation module's managed classes and event fields by name, keeps them in one
 * shared table, and copies animation events and controller parameters between native records and
 * managed objects. The table is filled when first asked for in a domain, and the fill also
 * registers the domain callbacks that later free it. Pointers to the table must therefore not be
 * kept across a refill or a free. Event copies rely on the field handles cached in the table,
 * while parameter copies look their fields up on the object's own class at each call and work
 * without it.
 */
#include "Modules/animation/AnimationScriptingClasses.h"

#include "Modules/animation/clips/ClipCurves.h"
#include "Modules/animation/controllers/AnimatorControllerParameter.h"
#include "Modules/animation/legacy/AnimationState.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/Object.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace
{
const char kAnimationModuleAssembly[] = "QuarnEngine.AnimationModule.dll";

// The current table: a record of the script manager's memory while filled, else null.
AnimationModuleScriptingClasses* s_Table = nullptr;
// Outlives the table: freeing the table leaves this set, so later refills do not register the
// callbacks again.
bool s_DomainCallbacksRegistered = false;

// One class to look up. An entry's position in the list becomes its slot in the table's classes
// array, so the list must keep the order of the class constants. The log flag only selects which
// lookup runs; the result is stored either way, and users of a slot have to test it for null.
struct ClassEntry
{
    const char* nameSpace;
    const char* name;
    bool logWhenMissing;
};

// The table's entries in lookup order.
constexpr ClassEntry kClassEntries[AnimationModuleScriptingClasses::kClassCount] = {
    {"QuarnEngine", "AnimationEvent", true},
    {"QuarnEngine.Animations", "AnimationClipPlayable", true},
    {"QuarnEngine.Animations", "AnimationLayerMixerPlayable", true},
    {"QuarnEngine.Animations", "AnimationMixerPlayable", true},
    {"QuarnEngine.Animations", "AnimationMotionXToDeltaPlayable", true},
    {"QuarnEngine.Animations", "AnimationOffsetPlayable", true},
    {"QuarnEngine.Animations", "AnimationPlayableOutput", true},
    {"QuarnEngine.Animations", "AnimatorControllerPlayable", true},
    {"QuarnEngine", "AnimationState", false},
    {"QuarnEngine", "Animator", false},
    {"QuarnEngine", "AnimatorClipInfo", false},
    {"QuarnEngine", "AnimatorControllerParameter", false},
    {"QuarnEngine", "AnimatorStateInfo", true},
    {"QuarnEngine", "AnimatorTransitionInfo", true},
    {"QuarnEngine", "HumanBone", true},
    {"QuarnEngine", "SharedBetweenAnimatorsAttribute", true},
    {"QuarnEngine", "SkeletonBone", true},
    {"QuarnEngine", "StateMachineBehaviour", true},
};

void LookUpAnimationModuleClasses(AnimationModuleScriptingClasses& table, const char* assembly)
{
    for (int i = 0; i < AnimationModuleScriptingClasses::kClassCount; ++i)
    {
        const ClassEntry& entry = kClassEntries[i];
        table.classes[i] = entry.logWhenMissing ? scripting::FindClassOrLogError(assembly, entry.nameSpace, entry.name)
                                                  : scripting::FindClass(assembly, entry.nameSpace, entry.name);
    }
    // The fields belong to the event class, so its slot must already be filled. When the class was
    // not found, the loop below ends before its first lookup.
    ManagedClassPtr event = table.classes[AnimationModuleScriptingClasses::kAnimationEvent];
    // A name's position is its slot in eventFields, so this order must match kTime, kFunctionName
    // and the other field constants. A swap would make the copies below write one field's value at
    // another's offset.
    static const char* const kFieldNames[AnimationModuleScriptingClasses::kEventFieldCount] = {"m_Time", "m_FunctionName",
        "m_StringParameter", "m_ObjectReferenceParameter", "m_FloatParameter", "m_IntParameter", "m_MessageOptions", "m_Source",
        "m_StateSender", "m_AnimatorStateInfo", "m_AnimatorClipInfo"};
    for (int i = 0; i < AnimationModuleScriptingClasses::kEventFieldCount && event != nullptr; ++i)
        table.eventFields[i] = scripting::GetClassField(event, kFieldNames[i]);
}

// The table is filled again on first use after a load, not at the load itself: a
// domain without the module's assembly then logs its missing classes only when
// something of the module asks for them.
void AnimationScriptingDomainLoaded() {}

// Reached on every fill, but registers the pair of callbacks on the first one only.
void RegisterDomainCallbacksOnce()
{
    if (s_DomainCallbacksRegistered)
        return;
    scripting::RegisterDomainCallbacks(AnimationScriptingDomainLoaded, FreeAnimationModuleScriptingClasses);
    s_DomainCallbacksRegistered = true;
}

// Gives direct access to a field's memory inside the managed object. The field handle must not be
// null and T must have the size and layout of the managed field, since nothing here checks either.
// References may be read this way, but storing one has to go through SetReferenceField.
template<typename T>
T& FieldAt(ManagedObjectPtr managed, ManagedFieldPtr field)
{
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(managed) + scripting::GetFieldOffset(field));
}

void SetReferenceField(ManagedObjectPtr managed, ManagedFieldPtr field, void* value)
{
    // Through the runtime, which keeps the collector's write barrier.
    scripting::SetFieldValue(managed, field, value);
}

// Null gives an empty text, so native code cannot tell a null managed string from an empty one.
EngineString StringOf(ManagedStringPtr string)
{
    EngineString text;
    if (string != nullptr)
        scripting::ConvertStringToUTF8Checked(text, string);
    return text;
}
} // namespace

// True only when the event class and every one of its fields were found. The event copies below
// use the field handles untested, so this must hold before they run.
bool AnimationModuleScriptingClasses::HasEventFields() const
{
    if (classes[kAnimationEvent] == nullptr)
        return false;
    for (ManagedFieldPtr field : eventFields)
        if (field == nullptr)
            return false;
    return true;
}

// Null without a current domain. Otherwise there is a table, filled here if needed, though single
// slots in it can still be null.
const AnimationModuleScriptingClasses* GetAnimationModuleScriptingClasses()
{
    if (!scripting::HasCurrentDomain())
        return nullptr;
    if (s_Table == nullptr)
        FillAnimationModuleScriptingClasses();
    return s_Table;
}

void FillAnimationModuleScriptingClasses(const char* assembly)
{
    // A refill replaces the table, so the former one is released first; otherwise its memory would
    // be lost when s_Table is overwritten.
    FreeAnimationModuleScriptingClasses();
    void* record = MallocWithLabel(sizeof(AnimationModuleScriptingClasses), alignof(AnimationModuleScriptingClasses), kMemScriptManager);
    std::memset(record, 0, sizeof(AnimationModuleScriptingClasses));
    s_Table = new (record) AnimationModuleScriptingClasses();
    LookUpAnimationModuleClasses(*s_Table, assembly != nullptr ? assembly : kAnimationModuleAssembly);
    RegisterDomainCallbacksOnce();
}

// Freed without a destructor call.
static_assert(std::is_trivially_destructible_v<AnimationModuleScriptingClasses>);

// Serves both as a domain callback and as the first step of a fill, so it must accept that no
// table exists. Clearing the pointer is what makes the next request fill a new table.
void FreeAnimationModuleScriptingClasses()
{
    if (s_Table == nullptr)
        return;
    FreeWithLabel(s_Table, kMemScriptManager);
    s_Table = nullptr;
}

ManagedObjectPtr GetAnimationStateWrapper(AnimationState* state)
{
    // Requested before the state is tested, so even a call with a null state can fill the table.
    // The result is null when the state, the domain or the managed class is absent; otherwise the
    // wrapper held by the state's managed reference is reused, or created on first need.
    const AnimationModuleScriptingClasses* table = GetAnimationModuleScriptingClasses();
    if (state == nullptr || table == nullptr || table->GetAnimationStateClass() == nullptr)
        return nullptr;
    return scripting::GetOrCreateReferenceTarget(state->GetManagedReference(), table->GetAnimationStateClass());
}

// Needs a current domain, a table with all its event fields and a non-null managed event. The
// state, state info and clip info are optional, and the fields of an absent one keep what the
// managed object already held.
void AnimationEvent::ToManaged(const AnimationEvent& event, ManagedObjectPtr managed, AnimationState* state, const AnimatorStateInfo* stateInfo,
    const AnimatorClipInfo* clipInfo)
{
    const AnimationModuleScriptingClasses& table = *GetAnimationModuleScriptingClasses();
    typedef AnimationModuleScriptingClasses Table;
    FieldAt<float>(managed, table.eventFields[Table::kTime]) = event.time;
    SetReferenceField(managed, table.eventFields[Table::kFunctionName], scripting::CreateStringFromEngineString(event.functionName));
    SetReferenceField(managed, table.eventFields[Table::kStringParameter], scripting::CreateStringFromEngineString(event.stringParameter));
    // Instance ID 0 stands for no object and is stored as a null reference.
    SetReferenceField(managed, table.eventFields[Table::kObjectReferenceParameter],
        event.objectReferenceParameter != 0 ? scripting::GetManagedObjectForInstanceID(event.objectReferenceParameter) : nullptr);
    FieldAt<float>(managed, table.eventFields[Table::kFloatParameter]) = event.floatParameter;
    FieldAt<int32_t>(managed, table.eventFields[Table::kIntParameter]) = event.intParameter;
    FieldAt<int32_t>(managed, table.eventFields[Table::kMessageOptions]) = event.messageOptions;
    // A legacy state takes precedence: with both a state and a clip info, the source is legacy,
    // yet the clip info is still copied below. With only a clip info the source is the Animator,
    // and with neither the source field is left alone. A state info by itself does not set it.
    if (state != nullptr)
    {
        FieldAt<int32_t>(managed, table.eventFields[Table::kSource]) = kAnimationEventLegacy;
        SetReferenceField(managed, table.eventFields[Table::kStateSender], GetAnimationStateWrapper(state));
    }
    else if (clipInfo != nullptr)
        FieldAt<int32_t>(managed, table.eventFields[Table::kSource]) = kAnimationEventAnimator;
    // The two records hold no references: plain copies into the value-type fields.
    if (stateInfo != nullptr)
        FieldAt<AnimatorStateInfo>(managed, table.eventFields[Table::kAnimatorStateInfo]) = *stateInfo;
    // Converted to its script form first, whereas the state info above is copied as it stands and
    // so must match the managed struct's layout exactly.
    if (clipInfo != nullptr)
        FieldAt<AnimatorClipInfo>(managed, table.eventFields[Table::kAnimatorClipInfo]) = ToScriptAnimatorClipInfo(*clipInfo);
}

// Has the same preconditions as ToManaged. Source, sender, state info and clip info are not read
// back, as they describe one delivery and not the stored event.
void AnimationEvent::FromManaged(ManagedObjectPtr managed, AnimationEvent& event)
{
    const AnimationModuleScriptingClasses& table = *GetAnimationModuleScriptingClasses();
    typedef AnimationModuleScriptingClasses Table;
    event.time = FieldAt<float>(managed, table.eventFields[Table::kTime]);
    event.functionName = StringOf(FieldAt<ManagedStringPtr>(managed, table.eventFields[Table::kFunctionName]));
    event.stringParameter = StringOf(FieldAt<ManagedStringPtr>(managed, table.eventFields[Table::kStringParameter]));
    ManagedObjectPtr reference = FieldAt<ManagedObjectPtr>(managed, table.eventFields[Table::kObjectReferenceParameter]);
    // A wrapper can exist without a native object behind it. It then gives ID 0, just as a null
    // reference does.
    const Object* object = reference != nullptr ? static_cast<const Object*>(scripting::GetWrapperNativePointer(reference)) : nullptr;
    event.objectReferenceParameter = object != nullptr ? object->GetInstanceID() : 0;
    event.floatParameter = FieldAt<float>(managed, table.eventFields[Table::kFloatParameter]);
    event.intParameter = FieldAt<int32_t>(managed, table.eventFields[Table::kIntParameter]);
    event.messageOptions = FieldAt<int32_t>(managed, table.eventFields[Table::kMessageOptions]);
}

namespace
{
// The managed parameter's fields in the record's order.
constexpr const char* kParameterFieldNames[5] = {"m_Name", "m_Type", "m_DefaultFloat", "m_DefaultInt", "m_DefaultBool"};
} // namespace

// Fields are found through the object's own class, and one that is missing is skipped while the
// rest are still written.
void AnimatorControllerParameter::ToManaged(const AnimatorControllerParameter& parameter, ManagedObjectPtr managed)
{
    if (managed == nullptr)
        return;
    ManagedClassPtr klass = scripting::GetObjectClass(managed);
    ManagedFieldPtr fields[5];
    for (int i = 0; i < 5; ++i)
        fields[i] = scripting::GetClassField(klass, kParameterFieldNames[i]);
    if (fields[0] != nullptr)
        SetReferenceField(managed, fields[0], scripting::CreateStringFromEngineString(parameter.m_Name));
    if (fields[1] != nullptr)
        FieldAt<int32_t>(managed, fields[1]) = parameter.m_Type;
    if (fields[2] != nullptr)
        FieldAt<float>(managed, fields[2]) = parameter.m_DefaultFloat;
    if (fields[3] != nullptr)
        FieldAt<int32_t>(managed, fields[3]) = parameter.m_DefaultInt;
    // The managed bool takes one byte, so it is written as a byte of exactly 1 or 0; a wider write
    // would spill into the neighbouring memory.
    if (fields[4] != nullptr)
        FieldAt<uint8_t>(managed, fields[4]) = parameter.m_DefaultBool ? 1 : 0;
}

// A null object or a missing field leaves the matching native values as they were, so the caller's
// earlier values survive. A name field that exists but holds null is different: it empties m_Name.
void AnimatorControllerParameter::FromManaged(ManagedObjectPtr managed, AnimatorControllerParameter& parameter)
{
    if (managed == nullptr)
        return;
    ManagedClassPtr klass = scripting::GetObjectClass(managed);
    ManagedFieldPtr fields[5];
    for (int i = 0; i < 5; ++i)
        fields[i] = scripting::GetClassField(klass, kParameterFieldNames[i]);
    if (fields[0] != nullptr)
        parameter.m_Name = StringOf(FieldAt<ManagedStringPtr>(managed, fields[0]));
    if (fields[1] != nullptr)
        parameter.m_Type = FieldAt<int32_t>(managed, fields[1]);
    if (fields[2] != nullptr)
        parameter.m_DefaultFloat = FieldAt<float>(managed, fields[2]);
    if (fields[3] != nullptr)
        parameter.m_DefaultInt = FieldAt<int32_t>(managed, fields[3]);
    // Any non-zero byte counts as true, so a stored 2 reads the same as 1.
    if (fields[4] != nullptr)
        parameter.m_DefaultBool = FieldAt<uint8_t>(managed, fields[4]) != 0;
}

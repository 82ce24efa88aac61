/*
 * Keeps the rules on which component classes require, exclude or may repeat one another, and
 * answers queries about them. The rules are declared as class id tables; Initialize resolves the
 * ids to registered types and copies each pair to the classes derived from its first class, so a
 * lookup by exact type also finds inherited rules. All of it sits in one shared state that is
 * built on first use. The type sets stay sorted by pointer value, which the binary searches rely
 * on. FindConflictingComponent and CanAddComponent apply the rules to a GameObject.
 */
#include "Runtime/objects/ComponentRequirements.h"

#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>

namespace
{
// Persistent class ids of the declarations.
enum : int32_t
{
    // Each number has to equal the id its class is registered under. An id that finds no type
    // makes its rules drop out without a message.
    kTransform = 4, kParticleAnimator = 12, kEllipsoidParticleEmitter = 15, kCamera = 20, kMeshRenderer = 23,
    kRenderer = 25, kParticleRenderer = 26, kMeshFilter = 33, kSkybox = 45, kRigidbody2D = 50, kCollider2D = 53,
    kRigidbody = 54, kCollider = 56, kJoint = 57, kCircleCollider2D = 58, kHingeJoint = 59, kPolygonCollider2D = 60,
    kBoxCollider2D = 61, kMeshCollider = 64, kBoxCollider = 65, kCompositeCollider2D = 66, kEdgeCollider2D = 68,
    kCapsuleCollider2D = 70, kConstantForce = 75, kWorldParticleCollider = 76, kAudioListener = 81, kAudioSource = 82,
    kGUILayer = 92, kTrailRenderer = 96, kTextMesh = 102, kLight = 108, kMonoBehaviour = 114, kLineRenderer = 120,
    kHalo = 122, kFlareLayer = 124, kGUITexture = 131, kGUIElement = 133, kSphereCollider = 135, kCapsuleCollider = 136,
    kSkinnedMeshRenderer = 137, kFixedJoint = 138, kCharacterController = 143, kCharacterJoint = 144,
    kSpringJoint = 145, kWheelCollider = 146, kNetworkView = 148, kConfigurableJoint = 153, kTerrainCollider = 154,
    kAudioReverbFilter = 164, kAudioHighPassFilter = 165, kAudioChorusFilter = 166, kAudioReverbZone = 167,
    kAudioEchoFilter = 168, kAudioLowPassFilter = 169, kAudioDistortionFilter = 170, kAudioBehaviour = 180,
    kCloth = 183, kOffMeshLink = 191, kParticleSystem = 198, kParticleSystemRenderer = 199, kSortingGroup = 210,
    kSpriteRenderer = 212, kCanvas = 223, kRectTransform = 224, kBillboardRenderer = 227, kAnchoredJoint2D = 229,
    kJoint2D = 230, kSpringJoint2D = 231, kDistanceJoint2D = 232, kHingeJoint2D = 233, kSliderJoint2D = 234,
    kWheelJoint2D = 235, kPhysicsUpdateBehaviour2D = 246, kConstantForce2D = 247, kEffector2D = 248,
    kRelativeJoint2D = 254, kFixedJoint2D = 255, kFrictionJoint2D = 256, kTargetJoint2D = 257, kVideoPlayer = 328,
    kSpriteMask = 331, kTilemapCollider2D = 19719996, kGrid = 156049354, kTilemapRenderer = 483693784,
    kGridLayout = 1742807556, kTilemap = 1839735485,
};

// The rule belongs to type and its derived classes; other is the class they require or exclude,
// depending on the table.
struct ClassPair
{
    int32_t type;
    int32_t other;
};

// Where a class and its base class are both listed, the second insertion finds the member present
// and changes nothing.
const int32_t kRequireTransformOnly[] = {kSpriteRenderer, kLight, kGUIElement, kGUITexture, kCamera, kBillboardRenderer,
    kSkinnedMeshRenderer, kRenderer, kTrailRenderer, kLineRenderer, kSortingGroup, kMeshFilter, kHalo, kMeshRenderer,
    kParticleSystem, kParticleSystemRenderer, kRigidbody, kCollider, kBoxCollider, kSphereCollider, kMeshCollider,
    kCapsuleCollider, kCharacterController, kWheelCollider, kTerrainCollider, kAudioListener, kAudioSource,
    kAudioReverbZone, kGrid, kGridLayout, kEllipsoidParticleEmitter, kParticleAnimator, kParticleRenderer,
    kWorldParticleCollider, kRigidbody2D, kCollider2D, kEdgeCollider2D, kPolygonCollider2D, kCircleCollider2D,
    kCapsuleCollider2D, kBoxCollider2D, kSpriteMask, kTilemap, kVideoPlayer};

// A class with two needs has two pairs, as kCloth does. Indirect needs can be left out:
// kFlareLayer names just kCamera, and the transform follows from the camera's own entry when a
// request is expanded.
const ClassPair kRequireOther[] = {
    {kFlareLayer, kCamera}, {kGUILayer, kCamera}, {kJoint, kRigidbody}, {kConstantForce, kRigidbody},
    {kCloth, kTransform}, {kCloth, kSkinnedMeshRenderer}, {kTextMesh, kTransform}, {kTextMesh, kMeshRenderer},
    {kCanvas, kRectTransform}, {kAudioLowPassFilter, kAudioBehaviour}, {kAudioHighPassFilter, kAudioBehaviour},
    {kAudioDistortionFilter, kAudioBehaviour}, {kAudioEchoFilter, kAudioBehaviour}, {kAudioChorusFilter, kAudioBehaviour},
    {kAudioReverbFilter, kAudioBehaviour}, {kCompositeCollider2D, kRigidbody2D}, {kCompositeCollider2D, kTransform},
    {kJoint2D, kTransform}, {kJoint2D, kRigidbody2D}, {kAnchoredJoint2D, kTransform}, {kAnchoredJoint2D, kRigidbody2D},
    {kSpringJoint2D, kTransform}, {kSpringJoint2D, kRigidbody2D}, {kDistanceJoint2D, kTransform},
    {kDistanceJoint2D, kRigidbody2D}, {kFrictionJoint2D, kTransform}, {kFrictionJoint2D, kRigidbody2D},
    {kHingeJoint2D, kTransform}, {kHingeJoint2D, kRigidbody2D}, {kRelativeJoint2D, kTransform},
    {kRelativeJoint2D, kRigidbody2D}, {kSliderJoint2D, kTransform}, {kSliderJoint2D, kRigidbody2D},
    {kTargetJoint2D, kTransform}, {kTargetJoint2D, kRigidbody2D}, {kFixedJoint2D, kTransform},
    {kFixedJoint2D, kRigidbody2D}, {kWheelJoint2D, kTransform}, {kWheelJoint2D, kRigidbody2D},
    {kConstantForce2D, kRigidbody2D}, {kTilemapRenderer, kTilemap}, {kTilemapRenderer, kTransform},
    {kTilemapCollider2D, kTilemap}, {kTilemapCollider2D, kTransform}};

// Pairs are looked up by the class being added, so a ban that holds in either order of adding
// takes two pairs, such as {kRigidbody, kCollider2D} and {kCollider2D, kRigidbody}. Pairing
// kEffector2D with itself stops a second effector of any derived class.
const ClassPair kConflicts[] = {
    {kMeshFilter, kTextMesh}, {kTextMesh, kMeshFilter}, {kMeshFilter, kSpriteRenderer}, {kMeshRenderer, kSpriteRenderer},
    {kSpriteRenderer, kMeshFilter}, {kSpriteRenderer, kMeshRenderer},
    {kRigidbody, kRigidbody2D}, {kRigidbody, kCollider2D}, {kRigidbody, kJoint2D},
    {kCollider, kRigidbody2D}, {kCollider, kCollider2D}, {kCollider, kJoint2D},
    {kJoint, kRigidbody2D}, {kJoint, kCollider2D}, {kJoint, kJoint2D},
    {kConstantForce, kRigidbody2D}, {kConstantForce, kCollider2D}, {kConstantForce, kJoint2D},
    {kRigidbody2D, kRigidbody}, {kRigidbody2D, kCollider}, {kRigidbody2D, kJoint}, {kRigidbody2D, kConstantForce},
    {kCollider2D, kRigidbody}, {kCollider2D, kCollider}, {kCollider2D, kJoint}, {kCollider2D, kConstantForce},
    {kJoint2D, kRigidbody}, {kJoint2D, kCollider}, {kJoint2D, kJoint}, {kJoint2D, kConstantForce},
    {kPhysicsUpdateBehaviour2D, kRigidbody}, {kPhysicsUpdateBehaviour2D, kCollider}, {kPhysicsUpdateBehaviour2D, kJoint},
    {kEffector2D, kRigidbody}, {kEffector2D, kCollider}, {kEffector2D, kEffector2D},
    {kMeshFilter, kTilemapRenderer}, {kMeshRenderer, kTilemapRenderer}, {kSpriteRenderer, kTilemapRenderer},
    {kTilemapRenderer, kMeshFilter}, {kTilemapRenderer, kMeshRenderer}, {kTilemapRenderer, kSpriteRenderer}};

// Unlike the pairs, these entries are not passed on to derived classes; each class that may repeat
// is listed itself.
const int32_t kMultipleAllowed[] = {kSpringJoint2D, kDistanceJoint2D, kFixedJoint2D, kFrictionJoint2D, kHingeJoint2D,
    kRelativeJoint2D, kTargetJoint2D, kSliderJoint2D, kWheelJoint2D, kConstantForce2D, kHingeJoint, kFixedJoint,
    kCharacterJoint, kConfigurableJoint, kSpringJoint, kAudioSource, kVideoPlayer, kOffMeshLink, kSkybox,
    kMonoBehaviour, kNetworkView, kBoxCollider, kSphereCollider, kCapsuleCollider, kMeshCollider, kCircleCollider2D,
    kBoxCollider2D, kEdgeCollider2D, kPolygonCollider2D, kCapsuleCollider2D};

// Inserting into a std::map does not move its other elements, so a reference to one set survives
// lookups that add more.
typedef std::map<const TypeRecord*, TypeSet> TypeSetMap;

struct RequirementState
{
    // Separate from the existence of the object, which can be created well before the tables are
    // filled.
    bool built = false;
    TypeSet multipleAllowed{kMemResource};
    TypeSetMap conflicts;
    TypeSetMap required;
    // Filled through AddExtraClass and left alone by Initialize, which does empty the other three
    // containers.
    TypeSet extraClasses{kMemResource};
};

RequirementState* s_State = nullptr;

void InsertSorted(TypeSet& set, const TypeRecord* type)
{
    // Finds the first element not below type. Inserting there keeps the order, and an equal
    // element there means the type is already present, so sets hold no duplicates.
    const TypeRecord** position = std::lower_bound(set.begin(), set.end(), type);
    if (position != set.end() && *position == type)
        return;
    set.insert(position, type);
}

bool ContainsSorted(const TypeSet& set, const TypeRecord* type)
{
    return std::binary_search(set.begin(), set.end(), type);
}

// Null for classes this player does not register.
const TypeRecord* RegisteredType(int32_t classID)
{
    const TypeRecord* type = FindTypeByClassID(classID);
    // A record without a runtime index is treated like a missing class, since tests such as
    // ContainsRuntimeIndex work on these indices.
    return type != nullptr && type->HasRuntimeIndex() ? type : nullptr;
}

void InsertIntoSubtree(TypeSetMap& map, const TypeRecord* type, const TypeRecord* member)
{
    dynamic_array<const TypeRecord*> derived(kMemTempAlloc);
    FindAllDerivedTypes(type, derived, 0);
    for (const TypeRecord* each : derived)
    {
        // Fetches the set of this class or starts an empty one, so rules from several pairs add
        // up.
        TypeSet& set = map.try_emplace(each, kMemResource).first->second;
        InsertSorted(set, member);
    }
}

void DeclarePair(TypeSetMap& map, int32_t typeID, int32_t memberID)
{
    const TypeRecord* type = RegisteredType(typeID);
    const TypeRecord* member = RegisteredType(memberID);
    // If either class is missing the whole pair is dropped, as a rule about an unregistered class
    // could not apply.
    if (type != nullptr && member != nullptr)
        InsertIntoSubtree(map, type, member);
}

void CreateRequirementState(void*)
{
    // Called from several places, so an existing state is kept as it is.
    if (s_State == nullptr)
        s_State = new RequirementState;
}

void DestroyRequirementState(void*)
{
    delete s_State;
    // Cleared so that a later call can create a new state instead of using the deleted one.
    s_State = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RequirementRegistration(CreateRequirementState, DestroyRequirementState, 0);

RequirementState& State()
{
    CreateRequirementState(nullptr);
    ComponentRequirements::InitializeIfNeeded();
    return *s_State;
}
}

// Classes must be registered before this runs. A pair whose class is missing stays absent until
// the tables are built again.
void ComponentRequirements::Initialize()
{
    CreateRequirementState(nullptr);
    RequirementState& state = *s_State;
    state.built = true;
    // Emptied first, so a repeated call starts afresh. This also discards classes that were added
    // through AddMultipleAllowedClass.
    state.required.clear();
    state.conflicts.clear();
    state.multipleAllowed.clear();
    for (int32_t type : kRequireTransformOnly)
        DeclarePair(state.required, type, kTransform);
    for (const ClassPair& pair : kRequireOther)
        DeclarePair(state.required, pair.type, pair.other);
    for (const ClassPair& pair : kConflicts)
        DeclarePair(state.conflicts, pair.type, pair.other);
    for (int32_t id : kMultipleAllowed)
        if (const TypeRecord* type = RegisteredType(id))
            InsertSorted(state.multipleAllowed, type);
}

void ComponentRequirements::InitializeIfNeeded()
{
    CreateRequirementState(nullptr);
    if (!s_State->built)
        Initialize();
}

// Keeps the state object but ends references handed out earlier. The next query rebuilds the
// declared rules, while extra classes have to be added again.
void ComponentRequirements::Cleanup()
{
    if (s_State == nullptr)
        return;
    s_State->required.clear();
    s_State->conflicts.clear();
    s_State->multipleAllowed.Deallocate();
    s_State->extraClasses.Deallocate();
    s_State->built = false;
}

const TypeSet& GetRequiredComponents(const TypeRecord* type)
{
    // A type without rules gets an empty set inserted, so there is a set to refer to in every
    // case. A lookup can thus change the map and must not run on two threads at once.
    return State().required.try_emplace(type, kMemResource).first->second;
}

const TypeSet& GetConflictingComponents(const TypeRecord* type)
{
    return State().conflicts.try_emplace(type, kMemResource).first->second;
}

bool IsMultipleComponentsAllowed(const TypeRecord* type)
{
    return ContainsSorted(State().multipleAllowed, type);
}

void AddMultipleAllowedClass(const TypeRecord* type)
{
    InsertSorted(State().multipleAllowed, type);
}

void AddExtraClass(const TypeRecord* type)
{
    InsertSorted(State().extraClasses, type);
}

const TypeRecord* FindExtraClassInAncestry(const TypeRecord* type)
{
    const TypeSet& extra = State().extraClasses;
    // Starts at the type itself and climbs, so the nearest listed class wins. The walk stops
    // before Object, which is therefore not reported.
    for (const TypeRecord* each = type; each != nullptr && each != &Object::s_TypeRecord; each = each->base)
        if (ContainsSorted(extra, each))
            return each;
    return nullptr;
}

void CollectRequiredComponentsRecursive(const TypeRecord* type, TypeSet& inOut)
{
    // Ends cycles and repeated branches. It also means that a type already in the set on entry is
    // not expanded.
    if (ContainsSorted(inOut, type))
        return;
    // The starting type becomes part of the result: an empty set and TextMesh give TextMesh,
    // Transform and MeshRenderer.
    InsertSorted(inOut, type);
    const TypeSet required = GetRequiredComponents(type);
    for (const TypeRecord* each : required)
        CollectRequiredComponentsRecursive(each, inOut);
}

Component* FindConflictingComponent(const GameObject& gameObject, const TypeRecord* type)
{
    const TypeSet& conflicts = GetConflictingComponents(type);
    if (conflicts.empty())
        return nullptr;
    // Returns the first match in component order; a component of a class derived from an excluded
    // one matches too.
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component == nullptr)
            continue;
        for (const TypeRecord* conflict : conflicts)
            if (component->IsDerivedFrom(conflict))
                return component;
    }
    return nullptr;
}

bool CanAddComponent(const GameObject& gameObject, const TypeRecord* type)
{
    if (type == nullptr)
        return false;
    // Counts components of the class and of classes derived from it. For a second Camera the count
    // is 1 and Camera is not in the repeat list, so the answer is false; a second AudioSource goes
    // on to the conflict test.
    int32_t count = 0;
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
        if (type->ContainsRuntimeIndex(uint32_t(gameObject.GetComponentTypeIndexAt(i))))
            ++count;
    if (count != 0 && !IsMultipleComponentsAllowed(type))
        return false;
    return FindConflictingComponent(gameObject, type) == nullptr;
}

/*
 * Keeps the project's 2D physics values in range and copies them into the running engine. Values
 * come in through Reset, a serialized transfer or the setters; CheckConsistency clamps the stored
 * fields, and Awake completes the layer matrix before pushing gravity and solver values out. The
 * engine works on copies, so a solver value that is stored but not published leaves it on the
 * earlier one. The world is reached through a manager that may be absent, and gravity and layer
 * changes are then just stored.
 */
#include "Modules/physics2d/Physics2DSettings.h"

#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Modules/physics2d/StoredBool.h"
#include "Modules/physics2d/engine/b2Settings.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"

#include <cmath>

TypeRecord Physics2DSettings::s_TypeRecord;

namespace
{
constexpr float kSettingsDegreesToRadians = 0.017453292f;
constexpr int32_t kLogErrorMode = 1;

// The ranges are closed; a NaN takes the low end, so the engine is never given one.
float ClampTolerance(float value)
{
    // The test is negated because NaN fails it: written as value < 0.0001f, it would let NaN
    // through both branches. As it stands, 0 gives 0.0001, while 5000000 and positive infinity
    // give 1000000.
    return !(value >= 0.0001f) ? 0.0001f : (value > 1000000.0f ? 1000000.0f : value);
}

float ClampUnit(float value, float minimum)
{
    return !(value >= minimum) ? minimum : (value > 1.0f ? 1.0f : value);
}

void LogLayerError(const char* operation)
{
    LogMessage(FormatString("Failed %s : layer numbers must be between 0 and %d", operation, Physics2DSettings::kLayerCount - 1).c_str(), 0, "",
        __LINE__, kLogErrorMode);
}

bool IsLayer(int32_t layer)
{
    // The unsigned cast folds both ends into one comparison: -1 becomes 4294967295 and fails just
    // as 32 does. Callers need this before they shift by a layer, since shifting a 32-bit value by
    // 32 or more is undefined.
    return uint32_t(layer) < uint32_t(Physics2DSettings::kLayerCount);
}

// The stored form of the default material reference.
struct MaterialReference
{
    static const char* GetTypeString() { return "PPtr<PhysicsMaterial2D>"; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferPPtrData(instanceID, transfer);
    }
    int32_t instanceID = 0;
};

void AfterScenesUnloaded()
{
    if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
        manager->RecreateWorldIfEmpty();
}
} // namespace

Physics2DSettings::Physics2DSettings(MemoryLabel label, CreationMode mode)
    : GlobalGameManager(label, mode), m_Gravity(0.0f, -9.81f), m_LayerCollisionMatrix(label)
{
}

Physics2DSettings::~Physics2DSettings() = default;

void Physics2DSettings::Reset()
{
    GlobalGameManager::Reset();
    m_DefaultMaterial = 0;
    m_Gravity = Vector2f(0.0f, -9.81f);
    m_VelocityIterations = 8;
    m_PositionIterations = 3;
    m_VelocityThreshold = 1.0f;
    m_MaxLinearCorrection = 0.2f;
    m_MaxAngularCorrection = 8.0f;
    m_MaxTranslationSpeed = 100.0f;
    m_MaxRotationSpeed = 360.0f;
    m_DefaultContactOffset = 0.01f;
    m_BaumgarteScale = 0.2f;
    m_BaumgarteTimeOfImpactScale = 0.75f;
    m_TimeToSleep = 0.5f;
    m_LinearSleepTolerance = 0.01f;
    m_AngularSleepTolerance = 2.0f;
    m_QueriesHitTriggers = true;
    m_QueriesStartInColliders = true;
    m_ChangeStopsCallbacks = false;
    m_CallbacksOnDisable = true;
    m_AutoSyncTransforms = true;
    m_AutoSimulation = true;
    m_LayerCollisionMatrix.resize_initialized(kLayerCount, 0u);
    // The loop also covers entries that were there before the resize, so earlier masks are dropped
    // and each layer collides with all 32 again.
    for (uint32_t& mask : m_LayerCollisionMatrix)
        mask = 0xFFFFFFFFu;
    // Gives the engine the defaults at once. Gravity is not pushed here; the world gets it from
    // SetGravity, which Awake also calls.
    PublishTuningValues();
}

void Physics2DSettings::CheckConsistency()
{
    GlobalGameManager::CheckConsistency();
    if (m_VelocityIterations < 1)
        m_VelocityIterations = 1;
    if (m_PositionIterations < 1)
        m_PositionIterations = 1;
    for (float* value : {&m_VelocityThreshold, &m_MaxLinearCorrection, &m_MaxAngularCorrection, &m_MaxTranslationSpeed, &m_MaxRotationSpeed,
             &m_BaumgarteScale, &m_BaumgarteTimeOfImpactScale, &m_TimeToSleep, &m_LinearSleepTolerance, &m_AngularSleepTolerance})
        *value = ClampTolerance(*value);
    m_DefaultContactOffset = ClampUnit(m_DefaultContactOffset, 0.0001f);
    contactArrowScale = ClampUnit(contactArrowScale, 0.1f);
}

void Physics2DSettings::Awake(int32_t mode)
{
    GlobalGameManager::Awake(mode);
    PadLayerCollisionMatrix();
    // Passing the member to its own setter leaves the value as it is; the call is made to write
    // the world's gravity and wake bodies.
    SetGravity(m_Gravity);
    PublishTuningValues();
    if (m_AutoSimulation)
        if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
            manager->DestroyContactsIfEditing();
}

// Stored matrices shorter than 32 entries are completed with "collides with all".
void Physics2DSettings::PadLayerCollisionMatrix()
{
    // The old length has to be read before the resize, because it marks where the fill begins:
    // with 8 stored entries, 8 to 31 become 0xFFFFFFFF and 0 to 7 keep their masks. A longer
    // matrix is not cut.
    const size_t stored = m_LayerCollisionMatrix.size();
    if (stored >= size_t(kLayerCount))
        return;
    m_LayerCollisionMatrix.resize_initialized(kLayerCount, 0u);
    for (size_t i = stored; i < size_t(kLayerCount); ++i)
        m_LayerCollisionMatrix[i] = 0xFFFFFFFFu;
}

// Hands over the same full set on each call, so a setter that changed one field can just call it.
// Angles are kept in degrees here and converted on the way out: a maximum angular correction of 8
// becomes about 0.1396 and a rotation speed of 360 about 6.2832.
void Physics2DSettings::PublishTuningValues() const
{
    b2TuningValues values;
    values.contactOffset = m_DefaultContactOffset;
    values.velocityThreshold = m_VelocityThreshold;
    values.maxLinearCorrection = m_MaxLinearCorrection;
    values.maxAngularCorrection = m_MaxAngularCorrection * kSettingsDegreesToRadians;
    values.maxTranslationSpeed = m_MaxTranslationSpeed;
    values.maxRotationSpeed = m_MaxRotationSpeed * kSettingsDegreesToRadians;
    values.baumgarteScale = m_BaumgarteScale;
    values.baumgarteImpactScale = m_BaumgarteTimeOfImpactScale;
    values.timeToSleep = m_TimeToSleep;
    values.linearSleepTolerance = m_LinearSleepTolerance;
    values.angularSleepTolerance = m_AngularSleepTolerance * kSettingsDegreesToRadians;
    b2ApplyTuningValues(values);
}

void Physics2DSettings::SetDefaultContactOffset(float value)
{
    m_DefaultContactOffset = ClampUnit(value, 0.0001f);
    PublishTuningValues();
}

void Physics2DSettings::SetContactArrowScale(float value)
{
    contactArrowScale = ClampUnit(value, 0.1f);
}

// The reference must name a field of this object, stored before publishing, since
// PublishTuningValues reads the members and not the argument.
void Physics2DSettings::SetTolerance(float& field, float value)
{
    field = ClampTolerance(value);
    PublishTuningValues();
}

void Physics2DSettings::SetGravity(const Vector2f& gravity)
{
    // Stored before the world is looked up, so the value is kept even without a world and Awake
    // can push it later.
    m_Gravity = gravity;
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    b2World* world = manager != nullptr ? manager->GetWorld() : nullptr;
    if (world == nullptr)
        return;
    world->m_gravity = b2Vec2(gravity.x, gravity.y);
    if (gravity.x == 0.0f && gravity.y == 0.0f)
        return;
    // A sleeping body is left out of the simulation, so without a wake-up it would stay at rest
    // and ignore the new pull. Static and kinematic bodies do not respond to gravity and are left
    // alone.
    for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext())
        if (body->GetType() == b2BodyType_Dynamic && body->m_gravityScale != 0.0f && !body->IsAwake())
            body->WakeUp();
}

void Physics2DSettings::SetAutoSimulation(bool value)
{
    // Compared before the store below, which would otherwise hide the change from off to on.
    const bool turnsOn = !m_AutoSimulation && value;
    // Stored before the manager's hook runs: the hook acts only with auto simulation on
    // and, in a player, never at all (the world is always playing there).
    m_AutoSimulation = value;
    if (turnsOn)
        if (Physics2DWorldManager* manager = GetPhysics2DWorldManager())
            manager->DestroyContactsIfEditing();
}

void Physics2DSettings::IgnoreLayerCollision(int32_t layer1, int32_t layer2, bool ignore)
{
    if (!IsLayer(layer1) || !IsLayer(layer2))
    {
        LogLayerError("IgnoreLayerCollision");
        return;
    }
    if (ignore)
    {
        // Both entries change so that the matrix reads the same from either side. For layers 8 and
        // 9 with full masks, entry 8 becomes 0xFFFFFDFF and entry 9 becomes 0xFFFFFEFF. With equal
        // layers both lines touch the same bit, which does no harm.
        m_LayerCollisionMatrix[size_t(layer1)] &= ~(1u << layer2);
        m_LayerCollisionMatrix[size_t(layer2)] &= ~(1u << layer1);
    }
    else
    {
        m_LayerCollisionMatrix[size_t(layer1)] |= 1u << layer2;
        m_LayerCollisionMatrix[size_t(layer2)] |= 1u << layer1;
    }
    // Existing contacts of bodies on either layer are judged again at the next step.
    Physics2DWorldManager* manager = GetPhysics2DWorldManager();
    b2World* world = manager != nullptr ? manager->GetWorld() : nullptr;
    if (world == nullptr)
        return;
    const uint32_t layers = (1u << layer1) | (1u << layer2);
    for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext())
    {
        Component* owner = body->m_userData != nullptr ? static_cast<Rigidbody2D*>(body->m_userData) : nullptr;
        GameObject* gameObject = owner != nullptr ? owner->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr || (gameObject->GetLayerMask() & layers) == 0)
            continue;
        for (b2Fixture* fixture = body->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext())
            fixture->FlagContactsForFiltering();
    }
}

bool Physics2DSettings::GetIgnoreLayerCollision(int32_t layer1, int32_t layer2) const
{
    if (!IsLayer(layer1) || !IsLayer(layer2))
    {
        LogLayerError("GetIgnoreLayerCollision");
        return false;
    }
    // The shift binds tighter than the AND, so this isolates bit layer2 of entry layer1; a clear
    // bit means the pair is ignored. With entry 8 at 0xFFFFFDFF, layer 9 gives 0 and the answer is
    // true.
    return (m_LayerCollisionMatrix[size_t(layer1)] >> layer2 & 1) == 0;
}

void Physics2DSettings::SetLayerCollisionMask(int32_t layer, uint32_t mask)
{
    if (!IsLayer(layer))
    {
        LogLayerError("SetLayerCollisionMask");
        return;
    }
    m_LayerCollisionMatrix[size_t(layer)] = mask;
}

uint32_t Physics2DSettings::GetLayerCollisionMask(int32_t layer) const
{
    if (!IsLayer(layer))
    {
        LogLayerError("GetLayerCollisionMask");
        return 0xFFFFFFFFu;
    }
    return m_LayerCollisionMatrix[size_t(layer)];
}

// One body serves reading and writing, so the strings are the stored names and the order of the
// calls is the stored order.
template<class TransferFunction>
void Physics2DSettings::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Gravity, "m_Gravity");
    MaterialReference material;
    // The ID passes through a local wrapper, and the copy back after the transfer is what brings a
    // loaded reference into the settings.
    material.instanceID = m_DefaultMaterial;
    transfer.Transfer(material, "m_DefaultMaterial");
    m_DefaultMaterial = material.instanceID;
    transfer.Transfer(m_VelocityIterations, "m_VelocityIterations");
    transfer.Transfer(m_PositionIterations, "m_PositionIterations");
    transfer.Transfer(m_VelocityThreshold, "m_VelocityThreshold");
    transfer.Transfer(m_MaxLinearCorrection, "m_MaxLinearCorrection");
    transfer.Transfer(m_MaxAngularCorrection, "m_MaxAngularCorrection");
    transfer.Transfer(m_MaxTranslationSpeed, "m_MaxTranslationSpeed");
    transfer.Transfer(m_MaxRotationSpeed, "m_MaxRotationSpeed");
    transfer.Transfer(m_BaumgarteScale, "m_BaumgarteScale");
    transfer.Transfer(m_BaumgarteTimeOfImpactScale, "m_BaumgarteTimeOfImpactScale");
    transfer.Transfer(m_TimeToSleep, "m_TimeToSleep");
    transfer.Transfer(m_LinearSleepTolerance, "m_LinearSleepTolerance");
    transfer.Transfer(m_AngularSleepTolerance, "m_AngularSleepTolerance");
    transfer.Transfer(m_DefaultContactOffset, "m_DefaultContactOffset");
    transfer.Transfer(m_AutoSimulation, "m_AutoSimulation");
    transfer.Transfer(m_QueriesHitTriggers, "m_QueriesHitTriggers");
    transfer.Transfer(m_QueriesStartInColliders, "m_QueriesStartInColliders");
    transfer.Transfer(m_ChangeStopsCallbacks, "m_ChangeStopsCallbacks");
    transfer.Transfer(m_CallbacksOnDisable, "m_CallbacksOnDisable");
    transfer.Transfer(m_AutoSyncTransforms, "m_AutoSyncTransforms");
    NormalizeStoredBools(transfer, m_AutoSimulation, m_QueriesHitTriggers, m_QueriesStartInColliders, m_ChangeStopsCallbacks,
        m_CallbacksOnDisable, m_AutoSyncTransforms);
    // Six bools in a row need not end on an alignment boundary, so the stream is realigned before
    // the matrix of 32-bit masks.
    transfer.Align();
    transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix", 1);
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Physics2DSettings)

void Physics2DSettings::InitializeClass()
{
    // Each call maps a field name found in stored data to the one Transfer uses; the last argument
    // has to match the string in Transfer exactly.
    RegisterRenamedSerializedField("Physics2DSettings", "m_DeleteStopsCallbacks", "m_ChangeStopsCallbacks");
    RegisterRenamedSerializedField("Physics2DSettings", "m_RaycastsHitTriggers", "m_QueriesHitTriggers");
    RegisterRenamedSerializedField("Physics2DSettings", "m_RaycastsStartInColliders", "m_QueriesStartInColliders");
    RegisterRenamedSerializedField("Physics2DSettings", "m_MinPenetrationForPenalty", "m_DefaultContactOffset");
    CallbackRegistry::EventCallbacks& unloaded = GetGlobalCallbacks().objectsUnloaded;
    // The test keeps a repeated initialisation from adding the callback twice.
    if (!unloaded.IsRegistered(AfterScenesUnloaded))
        unloaded.Register(AfterScenesUnloaded);
    InitializePhysics2DWorld();
}

void Physics2DSettings::CleanupClass()
{
    ShutdownPhysics2DWorld();
}

Physics2DSettings* GetPhysics2DSettingsOrNull()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerPhysics2DSettings);
    // The slot holds a plain Object, so its type is checked before the static_cast; an object of
    // another type counts as no settings.
    return manager != nullptr && manager->IsDerivedFrom(&Physics2DSettings::s_TypeRecord) ? static_cast<Physics2DSettings*>(manager) : nullptr;
}

Physics2DSettings& GetPhysics2DSettings()
{
    // Precondition: the slot holds settings. Nothing is tested here, and an empty slot would mean
    // dereferencing null.
    return *GetPhysics2DSettingsOrNull();
}

void RegisterPhysics2DSettingsType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&Physics2DSettings::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "Physics2DSettings", "", Physics2DSettings::kClassID, int32_t(sizeof(Physics2DSettings)), false, true);
    s_Info.factory = ProduceObjectOfClass<Physics2DSettings>;
    s_Info.initializeClass = Physics2DSettings::InitializeClass;
    s_Info.cleanupClass = Physics2DSettings::CleanupClass;
    TypeRegistry::RegisterType(s_Info);
}

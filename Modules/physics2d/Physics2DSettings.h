#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The project-wide 2D physics settings (game-manager slot 16): gravity, solver
// iterations and tolerances, query and callback switches, debug display values and
// the layer collision matrix. It publishes its solver values into the 2D engine's
// tuning values and its gravity into the manager's world. Main thread only.
class Physics2DSettings : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 19;
    static constexpr int32_t kLayerCount = 32;

    Physics2DSettings(MemoryLabel label, CreationMode mode);
    ~Physics2DSettings() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void CheckConsistency() override;
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    static void InitializeClass();
    static void CleanupClass();

    const Vector2f& GetGravity() const { return m_Gravity; }
    // Stores the gravity, writes it into the world and, unless it is zero, wakes the
    // sleeping dynamic bodies whose gravity scale is not 0.
    void SetGravity(const Vector2f& gravity);
    int32_t GetVelocityIterations() const { return m_VelocityIterations; }
    int32_t GetPositionIterations() const { return m_PositionIterations; }
    // 0 or less stores 1.
    void SetVelocityIterations(int32_t value) { m_VelocityIterations = value > 0 ? value : 1; }
    void SetPositionIterations(int32_t value) { m_PositionIterations = value > 0 ? value : 1; }
    float GetDefaultContactOffset() const { return m_DefaultContactOffset; }
    // Clamped to [0.0001, 1], then every tuning value is published.
    void SetDefaultContactOffset(float value);
    // The solver tolerances, each named by its field: clamped to [0.0001, 1000000],
    // then every tuning value is published. Angles are in degrees.
    float GetVelocityThreshold() const { return m_VelocityThreshold; }
    float GetMaxLinearCorrection() const { return m_MaxLinearCorrection; }
    float GetMaxAngularCorrection() const { return m_MaxAngularCorrection; }
    float GetMaxTranslationSpeed() const { return m_MaxTranslationSpeed; }
    float GetMaxRotationSpeed() const { return m_MaxRotationSpeed; }
    float GetBaumgarteScale() const { return m_BaumgarteScale; }
    float GetBaumgarteTimeOfImpactScale() const { return m_BaumgarteTimeOfImpactScale; }
    float GetTimeToSleep() const { return m_TimeToSleep; }
    float GetLinearSleepTolerance() const { return m_LinearSleepTolerance; }
    float GetAngularSleepTolerance() const { return m_AngularSleepTolerance; }
    void SetVelocityThreshold(float value) { SetTolerance(m_VelocityThreshold, value); }
    void SetMaxLinearCorrection(float value) { SetTolerance(m_MaxLinearCorrection, value); }
    void SetMaxAngularCorrection(float value) { SetTolerance(m_MaxAngularCorrection, value); }
    void SetMaxTranslationSpeed(float value) { SetTolerance(m_MaxTranslationSpeed, value); }
    void SetMaxRotationSpeed(float value) { SetTolerance(m_MaxRotationSpeed, value); }
    void SetBaumgarteScale(float value) { SetTolerance(m_BaumgarteScale, value); }
    void SetBaumgarteTimeOfImpactScale(float value) { SetTolerance(m_BaumgarteTimeOfImpactScale, value); }
    void SetTimeToSleep(float value) { SetTolerance(m_TimeToSleep, value); }
    void SetLinearSleepTolerance(float value) { SetTolerance(m_LinearSleepTolerance, value); }
    void SetAngularSleepTolerance(float value) { SetTolerance(m_AngularSleepTolerance, value); }

    bool GetQueriesHitTriggers() const { return m_QueriesHitTriggers; }
    bool GetQueriesStartInColliders() const { return m_QueriesStartInColliders; }
    bool GetChangeStopsCallbacks() const { return m_ChangeStopsCallbacks; }
    bool GetCallbacksOnDisable() const { return m_CallbacksOnDisable; }
    bool GetAutoSyncTransforms() const { return m_AutoSyncTransforms; }
    bool GetAutoSimulation() const { return m_AutoSimulation; }
    void SetQueriesHitTriggers(bool value) { m_QueriesHitTriggers = value; }
    void SetQueriesStartInColliders(bool value) { m_QueriesStartInColliders = value; }
    void SetChangeStopsCallbacks(bool value) { m_ChangeStopsCallbacks = value; }
    void SetCallbacksOnDisable(bool value) { m_CallbacksOnDisable = value; }
    void SetAutoSyncTransforms(bool value) { m_AutoSyncTransforms = value; }
    // Turning auto simulation on while the module exists also runs the manager's
    // contact clean-up of an edited world.
    void SetAutoSimulation(bool value);
    int32_t GetDefaultMaterial() const { return m_DefaultMaterial; }
    void SetDefaultMaterial(int32_t instanceID) { m_DefaultMaterial = instanceID; }

    // Layer collision matrix. Layers outside 0 to 31 log an error and change nothing;
    // the getters then answer false and 0xFFFFFFFF.
    void IgnoreLayerCollision(int32_t layer1, int32_t layer2, bool ignore);
    bool GetIgnoreLayerCollision(int32_t layer1, int32_t layer2) const;
    void SetLayerCollisionMask(int32_t layer, uint32_t mask);
    uint32_t GetLayerCollisionMask(int32_t layer) const;
    // Whether two layers collide, without range checks (layers taken mod 32).
    bool LayersCollide(uint32_t layer1, uint32_t layer2) const { return (m_LayerCollisionMatrix[layer1 & 31] >> (layer2 & 31) & 1) != 0; }

    // Writes the thirteen tuning values of the 2D engine from these settings.
    void PublishTuningValues() const;

private:
    int32_t m_DefaultMaterial = 0;
    Vector2f m_Gravity;
    int32_t m_VelocityIterations = 8;
    int32_t m_PositionIterations = 3;
    float m_VelocityThreshold = 1.0f;
    float m_MaxLinearCorrection = 0.2f;
    float m_MaxAngularCorrection = 8.0f;
    float m_MaxTranslationSpeed = 100.0f;
    float m_MaxRotationSpeed = 360.0f;
    float m_DefaultContactOffset = 0.01f;
    float m_BaumgarteScale = 0.2f;
    float m_BaumgarteTimeOfImpactScale = 0.75f;
    float m_TimeToSleep = 0.5f;
    float m_LinearSleepTolerance = 0.01f;
    float m_AngularSleepTolerance = 2.0f;
    bool m_QueriesHitTriggers = true;
    bool m_QueriesStartInColliders = true;
    bool m_ChangeStopsCallbacks = false;
    bool m_CallbacksOnDisable = true;
    bool m_AutoSyncTransforms = true;
    bool m_AutoSimulation = true;

public:
    // Debug display values (not serialized); only the arrow scale is clamped, to
    // [0.1, 1].
    bool alwaysShowColliders = false;
    bool showColliderSleep = true;
    bool showColliderContacts = false;
    bool showColliderAABB = false;
    float contactArrowScale = 0.2f;
    ColorRGBA colliderAwakeColor{145.0f / 255.0f, 244.0f / 255.0f, 139.0f / 255.0f, 192.0f / 255.0f};
    ColorRGBA colliderAsleepColor{145.0f / 255.0f, 244.0f / 255.0f, 139.0f / 255.0f, 92.0f / 255.0f};
    ColorRGBA colliderContactColor{1.0f, 0.0f, 1.0f, 175.0f / 255.0f};
    ColorRGBA colliderAABBColor{1.0f, 1.0f, 0.0f, 64.0f / 255.0f};
    void SetContactArrowScale(float value);

private:
    void SetTolerance(float& field, float value);
    // 32 entries once Reset or a read ran; entry i holds the layers layer i hits.
    dynamic_array<uint32_t> m_LayerCollisionMatrix;
    void PadLayerCollisionMatrix();
};

// The settings in slot 16; null while the slot is empty.
Physics2DSettings* GetPhysics2DSettingsOrNull();
// The same, for callers that know the settings exist.
Physics2DSettings& GetPhysics2DSettings();
void RegisterPhysics2DSettingsType();

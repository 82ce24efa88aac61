#pragma once

#include "Modules/physics2d/Effector2D.h"
#include "Runtime/math/Vector2.h"

class b2Fixture;
struct b2Transform;
struct b2Vec2;

// The five effectors. Point, area and buoyancy effectors act on trigger colliders
// from their per-step update; surface and platform effectors act on solid colliders,
// the surface one per step and the platform one when a contact begins. Every setter
// keeps its value in the range CheckConsistency keeps stored data in.

// Each kind's table of its ranged float settings (Effectors2D.cpp), read by its
// Reset, CheckConsistency and setters alike.
template<class Kind>
struct EffectorFloatSettings;

#define QUARN_EFFECTOR2D_COMMON(ClassName)                                 \
    friend struct EffectorFloatSettings<ClassName>;                       \
                                                                          \
public:                                                                   \
    static TypeRecord s_TypeRecord;                                       \
    ClassName(MemoryLabel label, CreationMode mode);                      \
    ~ClassName() override;                                                \
    const TypeRecord* GetType() const override { return &s_TypeRecord; } \
    void CheckConsistency() override;                                     \
    void Reset() override;                                                \
    void OnContactBegin(EffectorContactRecord& record) override;          \
    void OnContactPreSolve(EffectorContactRecord&) override {}            \
    void UpdateEffector(float deltaTime) override;                        \
    bool UsesContactRecords() const override { return true; }             \
    QUARN_DECLARE_OBJECT_SERIALIZE()

// Attracts bodies towards a point or repels them from it.
class PointEffector2D final : public Effector2D
{
    QUARN_EFFECTOR2D_COMMON(PointEffector2D)
    bool GetDesignedForTrigger() const override { return true; }
    bool GetDesignedForNonTrigger() const override { return false; }

    float GetForceMagnitude() const { return m_ForceMagnitude; }
    void SetForceMagnitude(float value);
    float GetForceVariation() const { return m_ForceVariation; }
    void SetForceVariation(float value);
    float GetDistanceScale() const { return m_DistanceScale; }
    void SetDistanceScale(float value);
    float GetDrag() const { return m_Drag; }
    void SetDrag(float value);
    float GetAngularDrag() const { return m_AngularDrag; }
    void SetAngularDrag(float value);
    int32_t GetForceSource() const { return m_ForceSource; }
    void SetForceSource(int32_t value) { m_ForceSource = value; }
    int32_t GetForceTarget() const { return m_ForceTarget; }
    void SetForceTarget(int32_t value) { m_ForceTarget = value; }
    int32_t GetForceMode() const { return m_ForceMode; }
    void SetForceMode(int32_t value) { m_ForceMode = value; }

private:
    EffectorRand m_Rand;
    float m_ForceMagnitude = -10.0f;
    float m_ForceVariation = 0.0f;
    float m_DistanceScale = 1.0f;
    float m_Drag = 0.0f;
    float m_AngularDrag = 0.0f;
    int32_t m_ForceSource = 0;
    int32_t m_ForceTarget = 0;
    int32_t m_ForceMode = 0;
};

// Pushes bodies in one direction, in world space or relative to its rotation.
class AreaEffector2D final : public Effector2D
{
    QUARN_EFFECTOR2D_COMMON(AreaEffector2D)
    bool GetDesignedForTrigger() const override { return true; }
    bool GetDesignedForNonTrigger() const override { return false; }
    static void InitializeClass();

    float GetForceAngle() const { return m_ForceAngle; }
    void SetForceAngle(float degrees);
    bool GetUseGlobalAngle() const { return m_UseGlobalAngle; }
    void SetUseGlobalAngle(bool value) { m_UseGlobalAngle = value; }
    float GetForceMagnitude() const { return m_ForceMagnitude; }
    void SetForceMagnitude(float value);
    float GetForceVariation() const { return m_ForceVariation; }
    void SetForceVariation(float value);
    float GetDrag() const { return m_Drag; }
    void SetDrag(float value);
    float GetAngularDrag() const { return m_AngularDrag; }
    void SetAngularDrag(float value);
    int32_t GetForceTarget() const { return m_ForceTarget; }
    void SetForceTarget(int32_t value) { m_ForceTarget = value; }
    // The force of this step's draw (the one every body receives).
    Vector2f ComputeForce(float draw) const;

private:
    EffectorRand m_Rand;
    float m_ForceAngle = 0.0f;
    float m_ForceMagnitude = 10.0f;
    float m_ForceVariation = 0.0f;
    float m_Drag = 0.0f;
    float m_AngularDrag = 0.0f;
    int32_t m_ForceTarget = 0;
    bool m_UseGlobalAngle = false;
};

// Moves the surface of its colliders like a conveyor belt.
class SurfaceEffector2D final : public Effector2D
{
    QUARN_EFFECTOR2D_COMMON(SurfaceEffector2D)
    bool GetDesignedForTrigger() const override { return false; }
    bool GetDesignedForNonTrigger() const override { return true; }

    float GetSpeed() const { return m_Speed; }
    void SetSpeed(float value);
    float GetSpeedVariation() const { return m_SpeedVariation; }
    void SetSpeedVariation(float value);
    float GetForceScale() const { return m_ForceScale; }
    void SetForceScale(float value);
    bool GetUseContactForce() const { return m_UseContactForce; }
    void SetUseContactForce(bool value) { m_UseContactForce = value; }
    bool GetUseFriction() const { return m_UseFriction; }
    void SetUseFriction(bool value);
    bool GetUseBounce() const { return m_UseBounce; }
    void SetUseBounce(bool value);

private:
    void ApplyContactMaterials();
    EffectorRand m_Rand;
    float m_Speed = 1.0f;
    float m_SpeedVariation = 0.0f;
    float m_ForceScale = 0.1f;
    bool m_UseContactForce = false;
    bool m_UseFriction = true;
    bool m_UseBounce = true;
};

// A body of fluid below a horizontal surface: buoyancy, flow and fluid drag.
class BuoyancyEffector2D final : public Effector2D
{
    QUARN_EFFECTOR2D_COMMON(BuoyancyEffector2D)
    bool GetDesignedForTrigger() const override { return true; }
    bool GetDesignedForNonTrigger() const override { return false; }

    float GetSurfaceLevel() const { return m_SurfaceLevel; }
    void SetSurfaceLevel(float value);
    float GetDensity() const { return m_Density; }
    void SetDensity(float value);
    float GetLinearDrag() const { return m_LinearDrag; }
    void SetLinearDrag(float value);
    float GetAngularDrag() const { return m_AngularDrag; }
    void SetAngularDrag(float value);
    float GetFlowAngle() const { return m_FlowAngle; }
    void SetFlowAngle(float value);
    float GetFlowMagnitude() const { return m_FlowMagnitude; }
    void SetFlowMagnitude(float value);
    float GetFlowVariation() const { return m_FlowVariation; }
    void SetFlowVariation(float value);

private:
    EffectorRand m_Rand;
    float m_SurfaceLevel = 0.0f;
    float m_Density = 2.0f;
    float m_LinearDrag = 5.0f;
    float m_AngularDrag = 5.0f;
    float m_FlowAngle = 0.0f;
    float m_FlowMagnitude = 0.0f;
    float m_FlowVariation = 0.0f;
};

// One-way platforms and platforms whose sides lose friction or bounce.
class PlatformEffector2D final : public Effector2D
{
    QUARN_EFFECTOR2D_COMMON(PlatformEffector2D)
    bool GetDesignedForTrigger() const override { return false; }
    bool GetDesignedForNonTrigger() const override { return true; }
    void RefreshEffector() override;
    static void InitializeClass();

    bool GetUseOneWay() const { return m_UseOneWay; }
    void SetUseOneWay(bool value);
    bool GetUseOneWayGrouping() const { return m_UseOneWayGrouping; }
    void SetUseOneWayGrouping(bool value);
    bool GetUseSideFriction() const { return m_UseSideFriction; }
    void SetUseSideFriction(bool value);
    bool GetUseSideBounce() const { return m_UseSideBounce; }
    void SetUseSideBounce(bool value);
    float GetSurfaceArc() const { return m_SurfaceArc; }
    void SetSurfaceArc(float degrees);
    float GetSideArc() const { return m_SideArc; }
    void SetSideArc(float degrees);
    float GetRotationalOffset() const { return m_RotationalOffset; }
    void SetRotationalOffset(float degrees);

private:
    bool m_UseOneWay = true;
    bool m_UseOneWayGrouping = false;
    bool m_UseSideFriction = false;
    bool m_UseSideBounce = false;
    float m_SurfaceArc = 180.0f;
    float m_SideArc = 1.0f;
    float m_RotationalOffset = 0.0f;
};

#undef QUARN_EFFECTOR2D_COMMON

// The submerged area of a fixture's shape below the line y = surface (world), with
// its world centroid; 0 for shapes other than circles, polygons and capsules.
float ComputeSubmergedArea(const b2Fixture& fixture, const b2Transform& transform, float surface, b2Vec2* centroid);

void RegisterPointEffector2DType();
void RegisterAreaEffector2DType();
void RegisterSurfaceEffector2DType();
void RegisterBuoyancyEffector2DType();
void RegisterPlatformEffector2DType();

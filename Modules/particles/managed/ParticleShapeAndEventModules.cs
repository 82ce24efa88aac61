// The shape, collision, trigger and sub-emitter modules of a particle system as
// scripts see them.
using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public enum ParticleSystemShapeType { Sphere = 0, SphereShell = 1, Hemisphere = 2, HemisphereShell = 3, Cone = 4, Box = 5, Mesh = 6, ConeShell = 7, ConeVolume = 8, ConeVolumeShell = 9, Circle = 10, CircleEdge = 11, SingleSidedEdge = 12, MeshRenderer = 13, SkinnedMeshRenderer = 14, BoxShell = 15, BoxEdge = 16, Donut = 17 }
    public enum ParticleSystemShapeMultiModeValue { Random = 0, Loop = 1, PingPong = 2, BurstSpread = 3 }
    public enum ParticleSystemMeshShapeType { Vertex = 0, Edge = 1, Triangle = 2 }
    public enum ParticleSystemCollisionType { Planes = 0, World = 1 }
    public enum ParticleSystemCollisionMode { Collision3D = 0, Collision2D = 1 }
    public enum ParticleSystemCollisionQuality { High = 0, Medium = 1, Low = 2 }
    public enum ParticleSystemOverlapAction { Ignore = 0, Kill = 1, Callback = 2 }
    public enum ParticleSystemSubEmitterType { Birth = 0, Collision = 1, Death = 2 }
    [Flags] public enum ParticleSystemSubEmitterProperties { InheritNothing = 0, InheritEverything = 15, InheritColor = 1, InheritSize = 2, InheritRotation = 4, InheritLifetime = 8 }

    public sealed partial class ParticleSystem
    {
        public partial struct ShapeModule
        {
            internal ParticleSystem m_ParticleSystem;
            internal ShapeModule(ParticleSystem particleSystem) { m_ParticleSystem = particleSystem; }

            public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
            public ParticleSystemShapeType shapeType { get { return GetShapeType(m_ParticleSystem); } set { SetShapeType(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetShapeType(ParticleSystem system, ParticleSystemShapeType value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemShapeType GetShapeType(ParticleSystem system);
            public float randomDirectionAmount { get { return GetRandomDirectionAmount(m_ParticleSystem); } set { SetRandomDirectionAmount(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRandomDirectionAmount(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRandomDirectionAmount(ParticleSystem system);
            public float sphericalDirectionAmount { get { return GetSphericalDirectionAmount(m_ParticleSystem); } set { SetSphericalDirectionAmount(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSphericalDirectionAmount(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSphericalDirectionAmount(ParticleSystem system);
            public float randomPositionAmount { get { return GetRandomPositionAmount(m_ParticleSystem); } set { SetRandomPositionAmount(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRandomPositionAmount(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRandomPositionAmount(ParticleSystem system);
            public bool alignToDirection { get { return GetAlignToDirection(m_ParticleSystem); } set { SetAlignToDirection(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAlignToDirection(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetAlignToDirection(ParticleSystem system);
            public float radius { get { return GetRadius(m_ParticleSystem); } set { SetRadius(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRadius(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRadius(ParticleSystem system);
            public ParticleSystemShapeMultiModeValue radiusMode { get { return GetRadiusMode(m_ParticleSystem); } set { SetRadiusMode(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRadiusMode(ParticleSystem system, ParticleSystemShapeMultiModeValue value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemShapeMultiModeValue GetRadiusMode(ParticleSystem system);
            public float radiusSpread { get { return GetRadiusSpread(m_ParticleSystem); } set { SetRadiusSpread(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRadiusSpread(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRadiusSpread(ParticleSystem system);
            public MinMaxCurve radiusSpeed { get { MinMaxCurve value = new MinMaxCurve(); GetRadiusSpeed(m_ParticleSystem, ref value); return value; } set { SetRadiusSpeed(m_ParticleSystem, ref value); } }
            public float radiusSpeedMultiplier { get { return GetRadiusSpeedMultiplier(m_ParticleSystem); } set { SetRadiusSpeedMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRadiusSpeed(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRadiusSpeed(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRadiusSpeedMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRadiusSpeedMultiplier(ParticleSystem system);
            public float radiusThickness { get { return GetRadiusThickness(m_ParticleSystem); } set { SetRadiusThickness(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRadiusThickness(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRadiusThickness(ParticleSystem system);
            public float angle { get { return GetAngle(m_ParticleSystem); } set { SetAngle(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAngle(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetAngle(ParticleSystem system);
            public float length { get { return GetLength(m_ParticleSystem); } set { SetLength(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLength(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetLength(ParticleSystem system);
            public float donutRadius { get { return GetDonutRadius(m_ParticleSystem); } set { SetDonutRadius(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDonutRadius(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetDonutRadius(ParticleSystem system);
            public float arc { get { return GetArc(m_ParticleSystem); } set { SetArc(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetArc(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetArc(ParticleSystem system);
            public ParticleSystemShapeMultiModeValue arcMode { get { return GetArcMode(m_ParticleSystem); } set { SetArcMode(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetArcMode(ParticleSystem system, ParticleSystemShapeMultiModeValue value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemShapeMultiModeValue GetArcMode(ParticleSystem system);
            public float arcSpread { get { return GetArcSpread(m_ParticleSystem); } set { SetArcSpread(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetArcSpread(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetArcSpread(ParticleSystem system);
            public MinMaxCurve arcSpeed { get { MinMaxCurve value = new MinMaxCurve(); GetArcSpeed(m_ParticleSystem, ref value); return value; } set { SetArcSpeed(m_ParticleSystem, ref value); } }
            public float arcSpeedMultiplier { get { return GetArcSpeedMultiplier(m_ParticleSystem); } set { SetArcSpeedMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetArcSpeed(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetArcSpeed(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetArcSpeedMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetArcSpeedMultiplier(ParticleSystem system);
            public Vector3 boxThickness { get { Vector3 value; INTERNAL_CALL_GetBoxThickness(m_ParticleSystem, out value); return value; } set { INTERNAL_CALL_SetBoxThickness(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetBoxThickness(ParticleSystem system, ref Vector3 value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetBoxThickness(ParticleSystem system, out Vector3 value);
            public Vector3 position { get { Vector3 value; INTERNAL_CALL_GetPosition(m_ParticleSystem, out value); return value; } set { INTERNAL_CALL_SetPosition(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetPosition(ParticleSystem system, ref Vector3 value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetPosition(ParticleSystem system, out Vector3 value);
            public Vector3 rotation { get { Vector3 value; INTERNAL_CALL_GetRotation(m_ParticleSystem, out value); return value; } set { INTERNAL_CALL_SetRotation(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetRotation(ParticleSystem system, ref Vector3 value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetRotation(ParticleSystem system, out Vector3 value);
            public Vector3 scale { get { Vector3 value; INTERNAL_CALL_GetScale(m_ParticleSystem, out value); return value; } set { INTERNAL_CALL_SetScale(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetScale(ParticleSystem system, ref Vector3 value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetScale(ParticleSystem system, out Vector3 value);
            public ParticleSystemMeshShapeType meshShapeType { get { return GetMeshShapeType(m_ParticleSystem); } set { SetMeshShapeType(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMeshShapeType(ParticleSystem system, ParticleSystemMeshShapeType value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemMeshShapeType GetMeshShapeType(ParticleSystem system);
            public int meshMaterialIndex { get { return GetMeshMaterialIndex(m_ParticleSystem); } set { SetMeshMaterialIndex(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMeshMaterialIndex(ParticleSystem system, int value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMeshMaterialIndex(ParticleSystem system);
            public bool useMeshMaterialIndex { get { return GetUseMeshMaterialIndex(m_ParticleSystem); } set { SetUseMeshMaterialIndex(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetUseMeshMaterialIndex(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetUseMeshMaterialIndex(ParticleSystem system);
            public bool useMeshColors { get { return GetUseMeshColors(m_ParticleSystem); } set { SetUseMeshColors(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetUseMeshColors(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetUseMeshColors(ParticleSystem system);
            public float normalOffset { get { return GetNormalOffset(m_ParticleSystem); } set { SetNormalOffset(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetNormalOffset(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetNormalOffset(ParticleSystem system);
            public Mesh mesh { get { return GetMesh(m_ParticleSystem); } set { SetMesh(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMesh(ParticleSystem system, Mesh value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern Mesh GetMesh(ParticleSystem system);
            public MeshRenderer meshRenderer { get { return GetMeshRenderer(m_ParticleSystem); } set { SetMeshRenderer(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMeshRenderer(ParticleSystem system, MeshRenderer value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern MeshRenderer GetMeshRenderer(ParticleSystem system);
            public SkinnedMeshRenderer skinnedMeshRenderer { get { return GetSkinnedMeshRenderer(m_ParticleSystem); } set { SetSkinnedMeshRenderer(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSkinnedMeshRenderer(ParticleSystem system, SkinnedMeshRenderer value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern SkinnedMeshRenderer GetSkinnedMeshRenderer(ParticleSystem system);
        }

        public partial struct CollisionModule
        {
            internal ParticleSystem m_ParticleSystem;
            internal CollisionModule(ParticleSystem particleSystem) { m_ParticleSystem = particleSystem; }

            public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
            public ParticleSystemCollisionType type { get { return GetType(m_ParticleSystem); } set { SetType(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetType(ParticleSystem system, ParticleSystemCollisionType value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemCollisionType GetType(ParticleSystem system);
            public ParticleSystemCollisionMode mode { get { return GetMode(m_ParticleSystem); } set { SetMode(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMode(ParticleSystem system, ParticleSystemCollisionMode value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemCollisionMode GetMode(ParticleSystem system);
            public MinMaxCurve dampen { get { MinMaxCurve value = new MinMaxCurve(); GetDampen(m_ParticleSystem, ref value); return value; } set { SetDampen(m_ParticleSystem, ref value); } }
            public float dampenMultiplier { get { return GetDampenMultiplier(m_ParticleSystem); } set { SetDampenMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDampen(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetDampen(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDampenMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetDampenMultiplier(ParticleSystem system);
            public MinMaxCurve bounce { get { MinMaxCurve value = new MinMaxCurve(); GetBounce(m_ParticleSystem, ref value); return value; } set { SetBounce(m_ParticleSystem, ref value); } }
            public float bounceMultiplier { get { return GetBounceMultiplier(m_ParticleSystem); } set { SetBounceMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetBounce(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetBounce(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetBounceMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetBounceMultiplier(ParticleSystem system);
            public MinMaxCurve lifetimeLoss { get { MinMaxCurve value = new MinMaxCurve(); GetLifetimeLoss(m_ParticleSystem, ref value); return value; } set { SetLifetimeLoss(m_ParticleSystem, ref value); } }
            public float lifetimeLossMultiplier { get { return GetLifetimeLossMultiplier(m_ParticleSystem); } set { SetLifetimeLossMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLifetimeLoss(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetLifetimeLoss(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLifetimeLossMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetLifetimeLossMultiplier(ParticleSystem system);
            public float minKillSpeed { get { return GetMinKillSpeed(m_ParticleSystem); } set { SetMinKillSpeed(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMinKillSpeed(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetMinKillSpeed(ParticleSystem system);
            public float maxKillSpeed { get { return GetMaxKillSpeed(m_ParticleSystem); } set { SetMaxKillSpeed(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMaxKillSpeed(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetMaxKillSpeed(ParticleSystem system);
            public int collidesWithMask { get { return GetCollidesWith(m_ParticleSystem); } set { SetCollidesWith(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetCollidesWith(ParticleSystem system, int value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetCollidesWith(ParticleSystem system);
            public bool enableDynamicColliders { get { return GetEnableDynamicColliders(m_ParticleSystem); } set { SetEnableDynamicColliders(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnableDynamicColliders(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnableDynamicColliders(ParticleSystem system);
            public bool enableInteriorCollisions { get { return GetEnableInteriorCollisions(m_ParticleSystem); } set { SetEnableInteriorCollisions(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnableInteriorCollisions(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnableInteriorCollisions(ParticleSystem system);
            public int maxCollisionShapes { get { return GetMaxCollisionShapes(m_ParticleSystem); } set { SetMaxCollisionShapes(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMaxCollisionShapes(ParticleSystem system, int value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMaxCollisionShapes(ParticleSystem system);
            public ParticleSystemCollisionQuality quality { get { return GetQuality(m_ParticleSystem); } set { SetQuality(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetQuality(ParticleSystem system, ParticleSystemCollisionQuality value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemCollisionQuality GetQuality(ParticleSystem system);
            public float voxelSize { get { return GetVoxelSize(m_ParticleSystem); } set { SetVoxelSize(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetVoxelSize(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetVoxelSize(ParticleSystem system);
            public float radiusScale { get { return GetRadiusScale(m_ParticleSystem); } set { SetRadiusScale(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRadiusScale(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRadiusScale(ParticleSystem system);
            public bool sendCollisionMessages { get { return GetUsesCollisionMessages(m_ParticleSystem); } set { SetUsesCollisionMessages(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetUsesCollisionMessages(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetUsesCollisionMessages(ParticleSystem system);
            public float colliderForce { get { return GetColliderForce(m_ParticleSystem); } set { SetColliderForce(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetColliderForce(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetColliderForce(ParticleSystem system);
            public bool multiplyColliderForceByCollisionAngle { get { return GetMultiplyColliderForceByCollisionAngle(m_ParticleSystem); } set { SetMultiplyColliderForceByCollisionAngle(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMultiplyColliderForceByCollisionAngle(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetMultiplyColliderForceByCollisionAngle(ParticleSystem system);
            public bool multiplyColliderForceByParticleSpeed { get { return GetMultiplyColliderForceByParticleSpeed(m_ParticleSystem); } set { SetMultiplyColliderForceByParticleSpeed(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMultiplyColliderForceByParticleSpeed(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetMultiplyColliderForceByParticleSpeed(ParticleSystem system);
            public bool multiplyColliderForceByParticleSize { get { return GetMultiplyColliderForceByParticleSize(m_ParticleSystem); } set { SetMultiplyColliderForceByParticleSize(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMultiplyColliderForceByParticleSize(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetMultiplyColliderForceByParticleSize(ParticleSystem system);

            public int maxPlaneCount { get { return GetMaxPlaneCount(); } }
            public void SetPlane(int index, Transform transform) { SetPlane(m_ParticleSystem, index, transform); }
            public Transform GetPlane(int index) { return GetPlane(m_ParticleSystem, index); }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMaxPlaneCount();
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetPlane(ParticleSystem system, int index, Transform transform);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern Transform GetPlane(ParticleSystem system, int index);
        }

        public partial struct TriggerModule
        {
            internal ParticleSystem m_ParticleSystem;
            internal TriggerModule(ParticleSystem particleSystem) { m_ParticleSystem = particleSystem; }

            public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
            public ParticleSystemOverlapAction inside { get { return GetInside(m_ParticleSystem); } set { SetInside(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetInside(ParticleSystem system, ParticleSystemOverlapAction value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemOverlapAction GetInside(ParticleSystem system);
            public ParticleSystemOverlapAction outside { get { return GetOutside(m_ParticleSystem); } set { SetOutside(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetOutside(ParticleSystem system, ParticleSystemOverlapAction value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemOverlapAction GetOutside(ParticleSystem system);
            public ParticleSystemOverlapAction enter { get { return GetEnter(m_ParticleSystem); } set { SetEnter(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnter(ParticleSystem system, ParticleSystemOverlapAction value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemOverlapAction GetEnter(ParticleSystem system);
            public ParticleSystemOverlapAction exit { get { return GetExit(m_ParticleSystem); } set { SetExit(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetExit(ParticleSystem system, ParticleSystemOverlapAction value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemOverlapAction GetExit(ParticleSystem system);
            public float radiusScale { get { return GetRadiusScale(m_ParticleSystem); } set { SetRadiusScale(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRadiusScale(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRadiusScale(ParticleSystem system);

            public int maxColliderCount { get { return GetMaxColliderCount(); } }
            public void SetCollider(int index, Component collider) { SetCollider(m_ParticleSystem, index, collider); }
            public Component GetCollider(int index) { return GetCollider(m_ParticleSystem, index); }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMaxColliderCount();
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetCollider(ParticleSystem system, int index, Component collider);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern Component GetCollider(ParticleSystem system, int index);
        }

        public partial struct SubEmittersModule
        {
            internal ParticleSystem m_ParticleSystem;
            internal SubEmittersModule(ParticleSystem particleSystem) { m_ParticleSystem = particleSystem; }

            public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);

            public int subEmittersCount { get { return GetSubEmittersCount(m_ParticleSystem); } }
            public void AddSubEmitter(ParticleSystem subEmitter, ParticleSystemSubEmitterType type, ParticleSystemSubEmitterProperties properties) { AddSubEmitter(m_ParticleSystem, subEmitter, (int)type, (int)properties); }
            public void RemoveSubEmitter(int index) { RemoveSubEmitter(m_ParticleSystem, index); }
            public void SetSubEmitterSystem(int index, ParticleSystem subEmitter) { SetSubEmitterSystem(m_ParticleSystem, index, subEmitter); }
            public void SetSubEmitterType(int index, ParticleSystemSubEmitterType type) { SetSubEmitterType(m_ParticleSystem, index, (int)type); }
            public void SetSubEmitterProperties(int index, ParticleSystemSubEmitterProperties properties) { SetSubEmitterProperties(m_ParticleSystem, index, (int)properties); }
            public ParticleSystem GetSubEmitterSystem(int index) { return GetSubEmitterSystem(m_ParticleSystem, index); }
            public ParticleSystemSubEmitterType GetSubEmitterType(int index) { return (ParticleSystemSubEmitterType)GetSubEmitterType(m_ParticleSystem, index); }
            public ParticleSystemSubEmitterProperties GetSubEmitterProperties(int index) { return (ParticleSystemSubEmitterProperties)GetSubEmitterProperties(m_ParticleSystem, index); }
            public ParticleSystem GetBirth(int index) { return GetBirth(m_ParticleSystem, index); }
            public void SetBirth(int index, ParticleSystem subEmitter) { SetBirth(m_ParticleSystem, index, subEmitter); }
            public ParticleSystem GetCollision(int index) { return GetCollision(m_ParticleSystem, index); }
            public void SetCollision(int index, ParticleSystem subEmitter) { SetCollision(m_ParticleSystem, index, subEmitter); }
            public ParticleSystem GetDeath(int index) { return GetDeath(m_ParticleSystem, index); }
            public void SetDeath(int index, ParticleSystem subEmitter) { SetDeath(m_ParticleSystem, index, subEmitter); }
            public ParticleSystem birth0 { get { return GetBirth(m_ParticleSystem, 0); } set { SetBirth(m_ParticleSystem, 0, value); } }
            public ParticleSystem collision0 { get { return GetCollision(m_ParticleSystem, 0); } set { SetCollision(m_ParticleSystem, 0, value); } }
            public ParticleSystem death0 { get { return GetDeath(m_ParticleSystem, 0); } set { SetDeath(m_ParticleSystem, 0, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetSubEmittersCount(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void AddSubEmitter(ParticleSystem system, ParticleSystem subEmitter, int type, int properties);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void RemoveSubEmitter(ParticleSystem system, int index);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSubEmitterSystem(ParticleSystem system, int index, ParticleSystem subEmitter);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSubEmitterType(ParticleSystem system, int index, int type);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSubEmitterProperties(ParticleSystem system, int index, int properties);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystem GetSubEmitterSystem(ParticleSystem system, int index);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetSubEmitterType(ParticleSystem system, int index);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetSubEmitterProperties(ParticleSystem system, int index);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetBirth(ParticleSystem system, int index, ParticleSystem subEmitter);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetCollision(ParticleSystem system, int index, ParticleSystem subEmitter);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDeath(ParticleSystem system, int index, ParticleSystem subEmitter);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystem GetBirth(ParticleSystem system, int index);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystem GetCollision(ParticleSystem system, int index);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystem GetDeath(ParticleSystem system, int index);
        }

        public ShapeModule shape { get { return new ShapeModule(this); } }
        public CollisionModule collision { get { return new CollisionModule(this); } }
        public TriggerModule trigger { get { return new TriggerModule(this); } }
        public SubEmittersModule subEmitters { get { return new SubEmittersModule(this); } }
    }
}

// The main and emission modules of a particle system as scripts see them: the
// system's settings and start values, its emission rates and bursts.
using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public sealed partial class ParticleSystem
    {
        public partial struct MainModule
        {
            internal ParticleSystem m_ParticleSystem;
            internal MainModule(ParticleSystem particleSystem) { m_ParticleSystem = particleSystem; }

            public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
            public float duration { get { return GetDuration(m_ParticleSystem); } set { SetDuration(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDuration(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetDuration(ParticleSystem system);
            public bool loop { get { return GetLoop(m_ParticleSystem); } set { SetLoop(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLoop(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetLoop(ParticleSystem system);
            public bool prewarm { get { return GetPrewarm(m_ParticleSystem); } set { SetPrewarm(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetPrewarm(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetPrewarm(ParticleSystem system);
            public MinMaxCurve startDelay { get { MinMaxCurve value = new MinMaxCurve(); GetStartDelay(m_ParticleSystem, ref value); return value; } set { SetStartDelay(m_ParticleSystem, ref value); } }
            public float startDelayMultiplier { get { return GetStartDelayMultiplier(m_ParticleSystem); } set { SetStartDelayMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartDelay(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartDelay(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartDelayMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartDelayMultiplier(ParticleSystem system);
            public MinMaxCurve startLifetime { get { MinMaxCurve value = new MinMaxCurve(); GetStartLifetime(m_ParticleSystem, ref value); return value; } set { SetStartLifetime(m_ParticleSystem, ref value); } }
            public float startLifetimeMultiplier { get { return GetStartLifetimeMultiplier(m_ParticleSystem); } set { SetStartLifetimeMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartLifetime(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartLifetime(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartLifetimeMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartLifetimeMultiplier(ParticleSystem system);
            public MinMaxCurve startSpeed { get { MinMaxCurve value = new MinMaxCurve(); GetStartSpeed(m_ParticleSystem, ref value); return value; } set { SetStartSpeed(m_ParticleSystem, ref value); } }
            public float startSpeedMultiplier { get { return GetStartSpeedMultiplier(m_ParticleSystem); } set { SetStartSpeedMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSpeed(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartSpeed(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSpeedMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartSpeedMultiplier(ParticleSystem system);
            public bool startSize3D { get { return GetStartSize3D(m_ParticleSystem); } set { SetStartSize3D(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSize3D(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetStartSize3D(ParticleSystem system);
            public MinMaxCurve startSizeX { get { MinMaxCurve value = new MinMaxCurve(); GetStartSizeX(m_ParticleSystem, ref value); return value; } set { SetStartSizeX(m_ParticleSystem, ref value); } }
            public float startSizeXMultiplier { get { return GetStartSizeXMultiplier(m_ParticleSystem); } set { SetStartSizeXMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSizeX(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartSizeX(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSizeXMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartSizeXMultiplier(ParticleSystem system);
            public MinMaxCurve startSizeY { get { MinMaxCurve value = new MinMaxCurve(); GetStartSizeY(m_ParticleSystem, ref value); return value; } set { SetStartSizeY(m_ParticleSystem, ref value); } }
            public float startSizeYMultiplier { get { return GetStartSizeYMultiplier(m_ParticleSystem); } set { SetStartSizeYMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSizeY(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartSizeY(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSizeYMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartSizeYMultiplier(ParticleSystem system);
            public MinMaxCurve startSizeZ { get { MinMaxCurve value = new MinMaxCurve(); GetStartSizeZ(m_ParticleSystem, ref value); return value; } set { SetStartSizeZ(m_ParticleSystem, ref value); } }
            public float startSizeZMultiplier { get { return GetStartSizeZMultiplier(m_ParticleSystem); } set { SetStartSizeZMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSizeZ(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartSizeZ(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSizeZMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartSizeZMultiplier(ParticleSystem system);
            public bool startRotation3D { get { return GetStartRotation3D(m_ParticleSystem); } set { SetStartRotation3D(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartRotation3D(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetStartRotation3D(ParticleSystem system);
            public MinMaxCurve startRotationX { get { MinMaxCurve value = new MinMaxCurve(); GetStartRotationX(m_ParticleSystem, ref value); return value; } set { SetStartRotationX(m_ParticleSystem, ref value); } }
            public float startRotationXMultiplier { get { return GetStartRotationXMultiplier(m_ParticleSystem); } set { SetStartRotationXMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartRotationX(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartRotationX(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartRotationXMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartRotationXMultiplier(ParticleSystem system);
            public MinMaxCurve startRotationY { get { MinMaxCurve value = new MinMaxCurve(); GetStartRotationY(m_ParticleSystem, ref value); return value; } set { SetStartRotationY(m_ParticleSystem, ref value); } }
            public float startRotationYMultiplier { get { return GetStartRotationYMultiplier(m_ParticleSystem); } set { SetStartRotationYMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartRotationY(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartRotationY(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartRotationYMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartRotationYMultiplier(ParticleSystem system);
            public MinMaxCurve startRotationZ { get { MinMaxCurve value = new MinMaxCurve(); GetStartRotationZ(m_ParticleSystem, ref value); return value; } set { SetStartRotationZ(m_ParticleSystem, ref value); } }
            public float startRotationZMultiplier { get { return GetStartRotationZMultiplier(m_ParticleSystem); } set { SetStartRotationZMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartRotationZ(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartRotationZ(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartRotationZMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartRotationZMultiplier(ParticleSystem system);
            public float flipRotation { get { return GetRandomizeRotationDirection(m_ParticleSystem); } set { SetRandomizeRotationDirection(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRandomizeRotationDirection(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRandomizeRotationDirection(ParticleSystem system);
            public MinMaxGradient startColor { get { MinMaxGradient value = new MinMaxGradient(); GetStartColor(m_ParticleSystem, ref value); return value; } set { SetStartColor(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartColor(ParticleSystem system, ref MinMaxGradient gradient);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartColor(ParticleSystem system, ref MinMaxGradient gradient);
            public MinMaxCurve gravityModifier { get { MinMaxCurve value = new MinMaxCurve(); GetGravityModifier(m_ParticleSystem, ref value); return value; } set { SetGravityModifier(m_ParticleSystem, ref value); } }
            public float gravityModifierMultiplier { get { return GetGravityModifierMultiplier(m_ParticleSystem); } set { SetGravityModifierMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGravityModifier(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetGravityModifier(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGravityModifierMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetGravityModifierMultiplier(ParticleSystem system);
            public ParticleSystemSimulationSpace simulationSpace { get { return GetSimulationSpace(m_ParticleSystem); } set { SetSimulationSpace(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSimulationSpace(ParticleSystem system, ParticleSystemSimulationSpace value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemSimulationSpace GetSimulationSpace(ParticleSystem system);
            public Transform customSimulationSpace { get { return GetCustomSimulationSpace(m_ParticleSystem); } set { SetCustomSimulationSpace(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetCustomSimulationSpace(ParticleSystem system, Transform value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern Transform GetCustomSimulationSpace(ParticleSystem system);
            public float simulationSpeed { get { return GetSimulationSpeed(m_ParticleSystem); } set { SetSimulationSpeed(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSimulationSpeed(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSimulationSpeed(ParticleSystem system);
            public bool useUnscaledTime { get { return GetUseUnscaledTime(m_ParticleSystem); } set { SetUseUnscaledTime(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetUseUnscaledTime(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetUseUnscaledTime(ParticleSystem system);
            public ParticleSystemScalingMode scalingMode { get { return GetScalingMode(m_ParticleSystem); } set { SetScalingMode(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetScalingMode(ParticleSystem system, ParticleSystemScalingMode value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemScalingMode GetScalingMode(ParticleSystem system);
            public bool playOnAwake { get { return GetPlayOnAwake(m_ParticleSystem); } set { SetPlayOnAwake(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetPlayOnAwake(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetPlayOnAwake(ParticleSystem system);
            public int maxParticles { get { return GetMaxParticles(m_ParticleSystem); } set { SetMaxParticles(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMaxParticles(ParticleSystem system, int value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMaxParticles(ParticleSystem system);
            public bool useRigidbodyForVelocity { get { return GetUseRigidbodyForVelocity(m_ParticleSystem); } set { SetUseRigidbodyForVelocity(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetUseRigidbodyForVelocity(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetUseRigidbodyForVelocity(ParticleSystem system);
            public ParticleSystemStopAction stopAction { get { return GetStopAction(m_ParticleSystem); } set { SetStopAction(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStopAction(ParticleSystem system, ParticleSystemStopAction value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemStopAction GetStopAction(ParticleSystem system);
        }

        public partial struct EmissionModule
        {
            internal ParticleSystem m_ParticleSystem;
            internal EmissionModule(ParticleSystem particleSystem) { m_ParticleSystem = particleSystem; }

            public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
            public MinMaxCurve rateOverTime { get { MinMaxCurve value = new MinMaxCurve(); GetRateOverTime(m_ParticleSystem, ref value); return value; } set { SetRateOverTime(m_ParticleSystem, ref value); } }
            public float rateOverTimeMultiplier { get { return GetRateOverTimeMultiplier(m_ParticleSystem); } set { SetRateOverTimeMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRateOverTime(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRateOverTime(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRateOverTimeMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRateOverTimeMultiplier(ParticleSystem system);
            public MinMaxCurve rateOverDistance { get { MinMaxCurve value = new MinMaxCurve(); GetRateOverDistance(m_ParticleSystem, ref value); return value; } set { SetRateOverDistance(m_ParticleSystem, ref value); } }
            public float rateOverDistanceMultiplier { get { return GetRateOverDistanceMultiplier(m_ParticleSystem); } set { SetRateOverDistanceMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRateOverDistance(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRateOverDistance(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRateOverDistanceMultiplier(ParticleSystem system, float multiplier);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRateOverDistanceMultiplier(ParticleSystem system);
            public int burstCount { get { return GetBurstCount(m_ParticleSystem); } set { SetBurstCount(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetBurstCount(ParticleSystem system, int value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetBurstCount(ParticleSystem system);

            public void SetBurst(int index, Burst burst) { INTERNAL_CALL_SetBurst(m_ParticleSystem, index, ref burst); }
            public Burst GetBurst(int index) { Burst burst; INTERNAL_CALL_GetBurst(m_ParticleSystem, index, out burst); return burst; }
            public void SetBursts(Burst[] bursts) { SetBursts(bursts, bursts.Length); }
            public void SetBursts(Burst[] bursts, int size) { burstCount = size; for (int i = 0; i < size; i++) SetBurst(i, bursts[i]); }
            public int GetBursts(Burst[] bursts) { int count = burstCount; for (int i = 0; i < count && i < bursts.Length; i++) bursts[i] = GetBurst(i); return count; }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetBurst(ParticleSystem system, int index, ref Burst burst);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetBurst(ParticleSystem system, int index, out Burst burst);
        }
    }
}

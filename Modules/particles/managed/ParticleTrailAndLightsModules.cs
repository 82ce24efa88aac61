// The trail and lights modules of a particle system as scripts see them.
using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public enum ParticleSystemTrailMode { PerParticle = 0, Ribbon = 1 }
    public enum ParticleSystemTrailTextureMode { Stretch = 0, Tile = 1, DistributePerSegment = 2, RepeatPerSegment = 3 }

    public sealed partial class ParticleSystem
    {
        public partial struct TrailModule
        {
            internal ParticleSystem m_ParticleSystem;
            internal TrailModule(ParticleSystem particleSystem) { m_ParticleSystem = particleSystem; }

            public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
            public ParticleSystemTrailMode mode { get { return GetMode(m_ParticleSystem); } set { SetMode(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMode(ParticleSystem system, ParticleSystemTrailMode value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemTrailMode GetMode(ParticleSystem system);
            public float ratio { get { return GetRatio(m_ParticleSystem); } set { SetRatio(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRatio(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRatio(ParticleSystem system);
            public MinMaxCurve lifetime { get { MinMaxCurve value = new MinMaxCurve(); GetLifetime(m_ParticleSystem, ref value); return value; } set { SetLifetime(m_ParticleSystem, ref value); } }
            public float lifetimeMultiplier { get { return GetLifetimeMultiplier(m_ParticleSystem); } set { SetLifetimeMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLifetime(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetLifetime(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLifetimeMultiplier(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetLifetimeMultiplier(ParticleSystem system);
            public float minVertexDistance { get { return GetMinVertexDistance(m_ParticleSystem); } set { SetMinVertexDistance(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMinVertexDistance(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetMinVertexDistance(ParticleSystem system);
            public ParticleSystemTrailTextureMode textureMode { get { return GetTextureMode(m_ParticleSystem); } set { SetTextureMode(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTextureMode(ParticleSystem system, ParticleSystemTrailTextureMode value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemTrailTextureMode GetTextureMode(ParticleSystem system);
            public bool worldSpace { get { return GetWorldSpace(m_ParticleSystem); } set { SetWorldSpace(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetWorldSpace(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetWorldSpace(ParticleSystem system);
            public bool dieWithParticles { get { return GetDieWithParticles(m_ParticleSystem); } set { SetDieWithParticles(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDieWithParticles(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetDieWithParticles(ParticleSystem system);
            public bool sizeAffectsWidth { get { return GetSizeAffectsWidth(m_ParticleSystem); } set { SetSizeAffectsWidth(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeAffectsWidth(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSizeAffectsWidth(ParticleSystem system);
            public bool sizeAffectsLifetime { get { return GetSizeAffectsLifetime(m_ParticleSystem); } set { SetSizeAffectsLifetime(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeAffectsLifetime(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSizeAffectsLifetime(ParticleSystem system);
            public bool inheritParticleColor { get { return GetInheritParticleColor(m_ParticleSystem); } set { SetInheritParticleColor(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetInheritParticleColor(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetInheritParticleColor(ParticleSystem system);
            public MinMaxGradient colorOverLifetime { get { MinMaxGradient value = new MinMaxGradient(); GetColorOverLifetime(m_ParticleSystem, ref value); return value; } set { SetColorOverLifetime(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetColorOverLifetime(ParticleSystem system, ref MinMaxGradient gradient);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetColorOverLifetime(ParticleSystem system, ref MinMaxGradient gradient);
            public MinMaxCurve widthOverTrail { get { MinMaxCurve value = new MinMaxCurve(); GetWidthOverTrail(m_ParticleSystem, ref value); return value; } set { SetWidthOverTrail(m_ParticleSystem, ref value); } }
            public float widthOverTrailMultiplier { get { return GetWidthOverTrailMultiplier(m_ParticleSystem); } set { SetWidthOverTrailMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetWidthOverTrail(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetWidthOverTrail(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetWidthOverTrailMultiplier(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetWidthOverTrailMultiplier(ParticleSystem system);
            public MinMaxGradient colorOverTrail { get { MinMaxGradient value = new MinMaxGradient(); GetColorOverTrail(m_ParticleSystem, ref value); return value; } set { SetColorOverTrail(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetColorOverTrail(ParticleSystem system, ref MinMaxGradient gradient);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetColorOverTrail(ParticleSystem system, ref MinMaxGradient gradient);
            public bool generateLightingData { get { return GetGenerateLightingData(m_ParticleSystem); } set { SetGenerateLightingData(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGenerateLightingData(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetGenerateLightingData(ParticleSystem system);
            public int ribbonCount { get { return GetRibbonCount(m_ParticleSystem); } set { SetRibbonCount(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRibbonCount(ParticleSystem system, int value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetRibbonCount(ParticleSystem system);
        }

        public partial struct LightsModule
        {
            internal ParticleSystem m_ParticleSystem;
            internal LightsModule(ParticleSystem particleSystem) { m_ParticleSystem = particleSystem; }

            public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
            public float ratio { get { return GetRatio(m_ParticleSystem); } set { SetRatio(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRatio(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRatio(ParticleSystem system);
            public bool useRandomDistribution { get { return GetUseRandomDistribution(m_ParticleSystem); } set { SetUseRandomDistribution(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetUseRandomDistribution(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetUseRandomDistribution(ParticleSystem system);
            public Light light { get { return GetLightPrefab(m_ParticleSystem); } set { SetLightPrefab(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLightPrefab(ParticleSystem system, Light value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern Light GetLightPrefab(ParticleSystem system);
            public bool useParticleColor { get { return GetUseParticleColor(m_ParticleSystem); } set { SetUseParticleColor(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetUseParticleColor(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetUseParticleColor(ParticleSystem system);
            public bool sizeAffectsRange { get { return GetSizeAffectsRange(m_ParticleSystem); } set { SetSizeAffectsRange(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeAffectsRange(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSizeAffectsRange(ParticleSystem system);
            public bool alphaAffectsIntensity { get { return GetAlphaAffectsIntensity(m_ParticleSystem); } set { SetAlphaAffectsIntensity(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAlphaAffectsIntensity(ParticleSystem system, bool value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetAlphaAffectsIntensity(ParticleSystem system);
            public MinMaxCurve range { get { MinMaxCurve value = new MinMaxCurve(); GetRange(m_ParticleSystem, ref value); return value; } set { SetRange(m_ParticleSystem, ref value); } }
            public float rangeMultiplier { get { return GetRangeMultiplier(m_ParticleSystem); } set { SetRangeMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRange(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRange(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRangeMultiplier(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRangeMultiplier(ParticleSystem system);
            public MinMaxCurve intensity { get { MinMaxCurve value = new MinMaxCurve(); GetIntensity(m_ParticleSystem, ref value); return value; } set { SetIntensity(m_ParticleSystem, ref value); } }
            public float intensityMultiplier { get { return GetIntensityMultiplier(m_ParticleSystem); } set { SetIntensityMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetIntensity(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetIntensity(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetIntensityMultiplier(ParticleSystem system, float value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetIntensityMultiplier(ParticleSystem system);
            public int maxLights { get { return GetMaxLights(m_ParticleSystem); } set { SetMaxLights(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMaxLights(ParticleSystem system, int value);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMaxLights(ParticleSystem system);
        }

        public TrailModule trails { get { return new TrailModule(this); } }
        public LightsModule lights { get { return new LightsModule(this); } }
    }
}

// The particle module's script classes: the ParticleSystem component, the values its
// modules take (curves, colours, bursts) and the module views a system hands out. A
// module view holds only its system: every property reads and writes the system's
// own settings through the engine.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    public enum ParticleSystemCurveMode { Constant = 0, Curve = 1, TwoCurves = 2, TwoConstants = 3 }
    public enum ParticleSystemGradientMode { Color = 0, Gradient = 1, TwoColors = 2, TwoGradients = 3, RandomColor = 4 }
    public enum ParticleSystemSimulationSpace { Local = 0, World = 1, Custom = 2 }
    public enum ParticleSystemScalingMode { Hierarchy = 0, Local = 1, Shape = 2 }
    public enum ParticleSystemStopAction { None = 0, Disable = 1, Destroy = 2, Callback = 3 }
    public enum ParticleSystemStopBehavior { StopEmittingAndClear = 0, StopEmitting = 1 }

    public enum ParticleSystemVertexStream
    {
        Position = 0, Normal = 1, Tangent = 2, Color = 3, UV = 4, UV2 = 5, UV3 = 6, UV4 = 7,
    }

    // One collision of a particle, in world space.
    [StructLayout(LayoutKind.Sequential)]
    public partial struct ParticleCollisionEvent
    {
        Vector3 m_Intersection;
        Vector3 m_Normal;
        Vector3 m_Velocity;
        int m_ColliderInstanceID;
        public Vector3 intersection { get { return m_Intersection; } }
        public Vector3 normal { get { return m_Normal; } }
        public Vector3 velocity { get { return m_Velocity; } }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct MinMaxCurve
    {
        ParticleSystemCurveMode m_Mode;
        float m_CurveMultiplier;
        AnimationCurve m_CurveMin;
        AnimationCurve m_CurveMax;
        float m_ConstantMin;
        float m_ConstantMax;

        public MinMaxCurve(float constant)
        {
            m_Mode = ParticleSystemCurveMode.Constant;
            m_CurveMultiplier = 0.0f;
            m_CurveMin = null;
            m_CurveMax = null;
            m_ConstantMin = 0.0f;
            m_ConstantMax = constant;
        }

        public MinMaxCurve(float multiplier, AnimationCurve curve)
        {
            m_Mode = ParticleSystemCurveMode.Curve;
            m_CurveMultiplier = multiplier;
            m_CurveMin = null;
            m_CurveMax = curve;
            m_ConstantMin = 0.0f;
            m_ConstantMax = 0.0f;
        }

        public MinMaxCurve(float min, float max)
        {
            m_Mode = ParticleSystemCurveMode.TwoConstants;
            m_CurveMultiplier = 0.0f;
            m_CurveMin = null;
            m_CurveMax = null;
            m_ConstantMin = min;
            m_ConstantMax = max;
        }

        public ParticleSystemCurveMode mode { get { return m_Mode; } set { m_Mode = value; } }
        public float curveMultiplier { get { return m_CurveMultiplier; } set { m_CurveMultiplier = value; } }
        public AnimationCurve curveMax { get { return m_CurveMax; } set { m_CurveMax = value; } }
        public AnimationCurve curveMin { get { return m_CurveMin; } set { m_CurveMin = value; } }
        public float constantMax { get { return m_ConstantMax; } set { m_ConstantMax = value; } }
        public float constantMin { get { return m_ConstantMin; } set { m_ConstantMin = value; } }
        public float constant { get { return m_ConstantMax; } set { m_ConstantMax = value; } }
        public AnimationCurve curve { get { return m_CurveMax; } set { m_CurveMax = value; } }

        public static implicit operator MinMaxCurve(float constant) { return new MinMaxCurve(constant); }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct MinMaxGradient
    {
        ParticleSystemGradientMode m_Mode;
        Gradient m_GradientMin;
        Gradient m_GradientMax;
        Color m_ColorMin;
        Color m_ColorMax;

        public MinMaxGradient(Color color)
        {
            m_Mode = ParticleSystemGradientMode.Color;
            m_GradientMin = null;
            m_GradientMax = null;
            m_ColorMin = new Color(0, 0, 0, 0);
            m_ColorMax = color;
        }

        public MinMaxGradient(Color min, Color max)
        {
            m_Mode = ParticleSystemGradientMode.TwoColors;
            m_GradientMin = null;
            m_GradientMax = null;
            m_ColorMin = min;
            m_ColorMax = max;
        }

        public MinMaxGradient(Gradient gradient)
        {
            m_Mode = ParticleSystemGradientMode.Gradient;
            m_GradientMin = null;
            m_GradientMax = gradient;
            m_ColorMin = new Color(0, 0, 0, 0);
            m_ColorMax = new Color(0, 0, 0, 0);
        }

        public ParticleSystemGradientMode mode { get { return m_Mode; } set { m_Mode = value; } }
        public Gradient gradientMax { get { return m_GradientMax; } set { m_GradientMax = value; } }
        public Gradient gradientMin { get { return m_GradientMin; } set { m_GradientMin = value; } }
        public Color colorMax { get { return m_ColorMax; } set { m_ColorMax = value; } }
        public Color colorMin { get { return m_ColorMin; } set { m_ColorMin = value; } }
        public Color color { get { return m_ColorMax; } set { m_ColorMax = value; } }
        public Gradient gradient { get { return m_GradientMax; } set { m_GradientMax = value; } }

        public static implicit operator MinMaxGradient(Color color) { return new MinMaxGradient(color); }
    }

    public sealed partial class ParticleSystem : Component
    {
        [StructLayout(LayoutKind.Sequential)]
        public struct Burst
        {
            float m_Time;
            MinMaxCurve m_Count;
            int m_RepeatCount;
            float m_RepeatInterval;

            public Burst(float time, short count)
            {
                m_Time = time;
                m_Count = new MinMaxCurve(count);
                m_RepeatCount = 0;
                m_RepeatInterval = 0.0f;
            }

            public Burst(float time, MinMaxCurve count, int cycleCount, float repeatInterval)
            {
                m_Time = time;
                m_Count = count;
                m_RepeatCount = cycleCount - 1;
                m_RepeatInterval = repeatInterval;
            }

            public float time { get { return m_Time; } set { m_Time = value; } }
            public MinMaxCurve count { get { return m_Count; } set { m_Count = value; } }
            public short minCount { get { return (short)m_Count.constantMin; } set { m_Count.constantMin = value; } }
            public short maxCount { get { return (short)m_Count.constantMax; } set { m_Count.constantMax = value; } }
            // The engine keeps cycles, the script side repeats: one firing is 0 repeats.
            public int cycleCount { get { return m_RepeatCount + 1; } set { m_RepeatCount = value - 1; } }
            public float repeatInterval { get { return m_RepeatInterval; } set { m_RepeatInterval = value; } }
        }

        // One particle as scripts read and write it (120 bytes, the engine's layout).
        [StructLayout(LayoutKind.Sequential)]
        public struct Particle
        {
            Vector3 m_Position;
            Vector3 m_Velocity;
            Vector3 m_AnimatedVelocity;
            Vector3 m_InitialVelocity;
            Vector3 m_AxisOfRotation;
            Vector3 m_Rotation;
            Vector3 m_AngularVelocity;
            Vector3 m_StartSize;
            Color32 m_StartColor;
            uint m_RandomSeed;
            float m_Lifetime;
            float m_StartLifetime;
            float m_EmitAccumulator0;
            float m_EmitAccumulator1;

            public Vector3 position { get { return m_Position; } set { m_Position = value; } }
            public Vector3 velocity { get { return m_Velocity; } set { m_Velocity = value; } }
            public float remainingLifetime { get { return m_Lifetime; } set { m_Lifetime = value; } }
            public float startLifetime { get { return m_StartLifetime; } set { m_StartLifetime = value; } }
            public Color32 startColor { get { return m_StartColor; } set { m_StartColor = value; } }
            public uint randomSeed { get { return m_RandomSeed; } set { m_RandomSeed = value; } }
            public Vector3 startSize3D { get { return m_StartSize; } set { m_StartSize = value; } }
            public float startSize { get { return m_StartSize.x; } set { m_StartSize = new Vector3(value, value, value); } }

            // The size and colour the system's size and colour modules give this particle now.
            public float GetCurrentSize(ParticleSystem system) { return GetCurrentSize(system, ref this); }
            public Vector3 GetCurrentSize3D(ParticleSystem system)
            {
                Vector3 size;
                INTERNAL_CALL_GetCurrentSize3D(system, ref this, out size);
                return size;
            }
            public Color32 GetCurrentColor(ParticleSystem system)
            {
                Color32 color;
                INTERNAL_CALL_GetCurrentColor(system, ref this, out color);
                return color;
            }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetCurrentSize(ParticleSystem system, ref Particle particle);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetCurrentSize3D(ParticleSystem system, ref Particle particle, out Vector3 size);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetCurrentColor(ParticleSystem system, ref Particle particle, out Color32 color);
        }
    }
}

namespace QuarnEngine
{
    public partial struct ParticleCollisionEvent
    {
        public Component colliderComponent { get { return InstanceIDToColliderComponent(m_ColliderInstanceID); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Component InstanceIDToColliderComponent(int instanceID);
    }

    // The calls behind the particle extension methods.
    internal static class ParticleSystemExtensionsImpl
    {
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int GetSafeCollisionEventSize(ParticleSystem ps);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int GetCollisionEventsDeprecated(ParticleSystem ps, GameObject go, ParticleCollisionEvent[] collisionEvents);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int GetSafeTriggerParticlesSize(ParticleSystem ps, int type);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int GetCollisionEvents(ParticleSystem ps, GameObject go, object collisionEvents);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int GetTriggerParticles(ParticleSystem ps, int type, object particles);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void SetTriggerParticles(ParticleSystem ps, int type, object particles, int offset, int count);
    }

    public enum ParticleSystemTriggerEventType { Inside = 0, Outside = 1, Enter = 2, Exit = 3 }

    public static class ParticlePhysicsExtensions
    {
        public static int GetSafeCollisionEventSize(this ParticleSystem ps) { return ParticleSystemExtensionsImpl.GetSafeCollisionEventSize(ps); }
        public static int GetCollisionEvents(this ParticleSystem ps, GameObject go, System.Collections.Generic.List<ParticleCollisionEvent> collisionEvents)
        {
            return ParticleSystemExtensionsImpl.GetCollisionEvents(ps, go, collisionEvents);
        }
        public static int GetCollisionEvents(this ParticleSystem ps, GameObject go, ParticleCollisionEvent[] collisionEvents)
        {
            return ParticleSystemExtensionsImpl.GetCollisionEventsDeprecated(ps, go, collisionEvents);
        }
        public static int GetSafeTriggerParticlesSize(this ParticleSystem ps, ParticleSystemTriggerEventType type)
        {
            return ParticleSystemExtensionsImpl.GetSafeTriggerParticlesSize(ps, (int)type);
        }
        public static int GetTriggerParticles(this ParticleSystem ps, ParticleSystemTriggerEventType type, System.Collections.Generic.List<ParticleSystem.Particle> particles)
        {
            return ParticleSystemExtensionsImpl.GetTriggerParticles(ps, (int)type, particles);
        }
        public static void SetTriggerParticles(this ParticleSystem ps, ParticleSystemTriggerEventType type, System.Collections.Generic.List<ParticleSystem.Particle> particles, int offset, int count)
        {
            ParticleSystemExtensionsImpl.SetTriggerParticles(ps, (int)type, particles, offset, count);
        }
        public static void SetTriggerParticles(this ParticleSystem ps, ParticleSystemTriggerEventType type, System.Collections.Generic.List<ParticleSystem.Particle> particles)
        {
            ParticleSystemExtensionsImpl.SetTriggerParticles(ps, (int)type, particles, 0, particles.Count);
        }
    }
}

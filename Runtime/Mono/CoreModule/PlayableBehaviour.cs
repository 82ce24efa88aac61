// A playable as scripts see it, and the behaviour a script attaches to one: the
// engine calls the behaviour's overrides by name (a class that overrides none is
// never called back).
using System;
using System.Runtime.InteropServices;

namespace QuarnEngine.Playables
{
    // The layout of a playable handle, so the engine hands the handle itself.
    public struct Playable
    {
        internal PlayableHandle m_Handle;

        public Playable(PlayableHandle handle) { m_Handle = handle; }
        public static Playable Null { get { return new Playable(PlayableHandle.Null); } }
        // A plain playable of the graph with the inputs.
        public static Playable Create(PlayableGraph graph, int inputCount = 0)
        {
            PlayableHandle handle = graph.CreatePlayableHandle();
            if (handle.IsValid())
                handle.SetInputCount(inputCount);
            return new Playable(handle);
        }
        public PlayableHandle GetHandle() { return m_Handle; }
    }

    // The frame record a behaviour's frame callbacks receive.
    [StructLayout(LayoutKind.Sequential, Pack = 4)]
    public struct FrameData
    {
        internal ulong m_FrameID;
        internal double m_DeltaTime;
        internal float m_Weight;
        internal float m_EffectiveWeight;
        internal double m_EffectiveParentDelay;
        internal float m_EffectiveParentSpeed;
        internal float m_EffectiveSpeed;
        internal int m_Flags;

        public ulong frameId { get { return m_FrameID; } }
        public float deltaTime { get { return (float)m_DeltaTime; } }
        public float weight { get { return m_Weight; } }
        public float effectiveWeight { get { return m_EffectiveWeight; } }
        public double effectiveParentDelay { get { return m_EffectiveParentDelay; } }
        public float effectiveParentSpeed { get { return m_EffectiveParentSpeed; } }
        public float effectiveSpeed { get { return m_EffectiveSpeed; } }
    }

    public abstract class PlayableBehaviour
    {
        public virtual void OnGraphStart(Playable playable) {}
        public virtual void OnGraphStop(Playable playable) {}
        public virtual void OnPlayableCreate(Playable playable) {}
        public virtual void OnPlayableDestroy(Playable playable) {}
        public virtual void OnBehaviourDelay(Playable playable, FrameData info) {}
        public virtual void OnBehaviourPlay(Playable playable, FrameData info) {}
        public virtual void OnBehaviourPause(Playable playable, FrameData info) {}
        public virtual void PrepareData(Playable playable, FrameData info) {}
        public virtual void PrepareFrame(Playable playable, FrameData info) {}
        public virtual void ProcessFrame(Playable playable, FrameData info, object playerData) {}
    }
}

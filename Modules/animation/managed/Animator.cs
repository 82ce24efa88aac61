// The managed side of the Animator, its controllers' records, the state machine
// behaviours and the animation playables. The native module looks these classes up
// by name; the playables are value wrappers of the playable handles.
using System;
using System.Runtime.InteropServices;
using QuarnEngine.Playables;

namespace QuarnEngine
{
    // Plays an animator controller on the GameObject's hierarchy.
    public sealed class Animator : Behaviour
    {
    }

    // A transition an Animator is in on one of its layers.
    [StructLayout(LayoutKind.Sequential)]
    public struct AnimatorTransitionInfo
    {
        int m_FullPath;
        int m_UserName;
        int m_Name;
        float m_NormalizedTime;
        int m_AnyState;
        int m_TransitionType;

        public int fullPathHash { get { return m_FullPath; } }
        public int nameHash { get { return m_Name; } }
        public int userNameHash { get { return m_UserName; } }
        public float normalizedTime { get { return m_NormalizedTime; } }
        public bool anyState { get { return m_AnyState != 0; } }
    }

    public enum AnimatorControllerParameterType { Float = 1, Int = 3, Bool = 4, Trigger = 9 }

    // One parameter of a controller, as scripts read it.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AnimatorControllerParameter
    {
        internal string m_Name = "";
        internal AnimatorControllerParameterType m_Type;
        internal float m_DefaultFloat;
        internal int m_DefaultInt;
        internal bool m_DefaultBool;

        public string name { get { return m_Name; } }
        public AnimatorControllerParameterType type { get { return m_Type; } set { m_Type = value; } }
        public float defaultFloat { get { return m_DefaultFloat; } set { m_DefaultFloat = value; } }
        public int defaultInt { get { return m_DefaultInt; } set { m_DefaultInt = value; } }
        public bool defaultBool { get { return m_DefaultBool; } set { m_DefaultBool = value; } }
    }

    // Marks a state machine behaviour whose one instance serves every Animator that
    // plays its controller.
    [AttributeUsage(AttributeTargets.Class)]
    public sealed class SharedBetweenAnimatorsAttribute : Attribute
    {
    }

    // A script attached to a state or a state machine of a controller; the Animator
    // calls its OnState... and OnStateMachine... methods by name.
    public abstract class StateMachineBehaviour : ZuvuvezuvoVoviza
    {
    }
}

namespace QuarnEngine.Animations
{
    [StructLayout(LayoutKind.Sequential)]
    public struct AnimationClipPlayable
    {
        PlayableHandle m_Handle;
        public PlayableHandle GetHandle() { return m_Handle; }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct AnimationLayerMixerPlayable
    {
        PlayableHandle m_Handle;
        public PlayableHandle GetHandle() { return m_Handle; }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct AnimationMixerPlayable
    {
        PlayableHandle m_Handle;
        public PlayableHandle GetHandle() { return m_Handle; }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct AnimationMotionXToDeltaPlayable
    {
        PlayableHandle m_Handle;
        public PlayableHandle GetHandle() { return m_Handle; }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct AnimationOffsetPlayable
    {
        PlayableHandle m_Handle;
        public PlayableHandle GetHandle() { return m_Handle; }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct AnimatorControllerPlayable
    {
        PlayableHandle m_Handle;
        public PlayableHandle GetHandle() { return m_Handle; }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct AnimationPlayableOutput
    {
        PlayableOutputHandle m_Handle;
        public PlayableOutputHandle GetHandle() { return m_Handle; }
    }
}

// The managed side of the Animator, its controllers' records, the state machine
// behaviours and the animation playables. The native module looks these classes up
// by name; the playables are value wrappers of the playable handles.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using QuarnEngine.Playables;

namespace QuarnEngine
{
    public enum AnimatorCullingMode { AlwaysAnimate = 0, CullUpdateTransforms = 1, CullCompletely = 2 }
    public enum AnimatorUpdateMode { Normal = 0, AnimatePhysics = 1, UnscaledTime = 2 }
    public enum AnimatorRecorderMode { Offline = 0, Playback = 1, Record = 2 }
    public enum AvatarTarget { Root = 0, Body = 1, LeftFoot = 2, RightFoot = 3, LeftHand = 4, RightHand = 5 }
    public enum AvatarIKGoal { LeftFoot = 0, RightFoot = 1, LeftHand = 2, RightHand = 3 }
    public enum AvatarIKHint { LeftKnee = 0, RightKnee = 1, LeftElbow = 2, RightElbow = 3 }

    // Which parts of a matched target's position and rotation count.
    [StructLayout(LayoutKind.Sequential)]
    public struct MatchTargetWeightMask
    {
        Vector3 m_PositionXYZWeight;
        float m_RotationWeight;

        public MatchTargetWeightMask(Vector3 positionXYZWeight, float rotationWeight)
        {
            m_PositionXYZWeight = positionXYZWeight;
            m_RotationWeight = rotationWeight;
        }
        public Vector3 positionXYZWeight { get { return m_PositionXYZWeight; } set { m_PositionXYZWeight = value; } }
        public float rotationWeight { get { return m_RotationWeight; } set { m_RotationWeight = value; } }
    }

    // Optimizing an Animator's hierarchy away and building it again.
    public static class AnimatorUtility
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void OptimizeTransformHierarchy(GameObject go, string[] exposedTransforms);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DeoptimizeTransformHierarchy(GameObject go);
    }

    // The base of the controllers an Animator plays.
    public partial class RuntimeAnimatorController : Object
    {
        protected RuntimeAnimatorController() {}

    }

    // A controller that plays another one with some of its clips replaced.
    public partial class AnimatorOverrideController : RuntimeAnimatorController
    {
        public AnimatorOverrideController() { Internal_CreateAnimatorOverrideController(this, null); }
        public AnimatorOverrideController(RuntimeAnimatorController controller) { Internal_CreateAnimatorOverrideController(this, controller); }

        public AnimationClip this[string name] { get { return Internal_GetClipByName(name, true); } set { Internal_SetClipByName(name, value); } }
        public AnimationClip this[AnimationClip clip] { get { return Internal_GetClip(clip, true); } set { Internal_SetClip(clip, value, true); } }

        // The overrides in the order of the base controller's distinct clips.
        public void GetOverrides(System.Collections.Generic.List<System.Collections.Generic.KeyValuePair<AnimationClip, AnimationClip>> overrides)
        {
            overrides.Clear();
            for (int i = 0; i < overridesCount; ++i)
            {
                AnimationClip original = Internal_GetOriginalClip(i);
                overrides.Add(new System.Collections.Generic.KeyValuePair<AnimationClip, AnimationClip>(original, Internal_GetOverrideClip(original)));
            }
        }

        public void ApplyOverrides(System.Collections.Generic.IList<System.Collections.Generic.KeyValuePair<AnimationClip, AnimationClip>> overrides)
        {
            for (int i = 0; i < overrides.Count; ++i)
                Internal_SetClip(overrides[i].Key, overrides[i].Value, false);
            SendNotification();
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_CreateAnimatorOverrideController(AnimatorOverrideController self, RuntimeAnimatorController controller);
        [MethodImpl(MethodImplOptions.InternalCall)] extern AnimationClip Internal_GetClipByName(string name, bool returnEffectiveClip);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_SetClipByName(string name, AnimationClip clip);
        [MethodImpl(MethodImplOptions.InternalCall)] extern AnimationClip Internal_GetClip(AnimationClip originalClip, bool returnEffectiveClip);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Internal_SetClip(AnimationClip originalClip, AnimationClip overrideClip, bool notify);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SendNotification();
        [MethodImpl(MethodImplOptions.InternalCall)] extern AnimationClip Internal_GetOriginalClip(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] extern AnimationClip Internal_GetOverrideClip(AnimationClip originalClip);
    }

    // Plays an animator controller on the GameObject's hierarchy.
    public sealed partial class Animator : Behaviour
    {
        internal extern bool isRootPositionOrRotationControlledByCurves { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern bool IsControlled(Transform transform);

        public Vector3 deltaPosition { get { Vector3 v; INTERNAL_get_deltaPosition(out v); return v; } }
        public Vector3 velocity { get { Vector3 v; INTERNAL_get_velocity(out v); return v; } }
        public Vector3 angularVelocity { get { Vector3 v; INTERNAL_get_angularVelocity(out v); return v; } }
        public Vector3 pivotPosition { get { Vector3 v; INTERNAL_get_pivotPosition(out v); return v; } }
        public Vector3 targetPosition { get { Vector3 v; INTERNAL_get_targetPosition(out v); return v; } }
        public Vector3 rootPosition { get { Vector3 v; INTERNAL_get_rootPosition(out v); return v; } set { INTERNAL_set_rootPosition(ref value); } }
        public Quaternion deltaRotation { get { Quaternion q; INTERNAL_get_deltaRotation(out q); return q; } }
        public Quaternion targetRotation { get { Quaternion q; INTERNAL_get_targetRotation(out q); return q; } }
        public Quaternion rootRotation { get { Quaternion q; INTERNAL_get_rootRotation(out q); return q; } set { INTERNAL_set_rootRotation(ref value); } }
        public Vector3 bodyPosition { get { Vector3 v; INTERNAL_CALL_GetBodyPositionInternal(this, out v); return v; } set { INTERNAL_CALL_SetBodyPositionInternal(this, ref value); } }
        public Quaternion bodyRotation { get { Quaternion q; INTERNAL_CALL_GetBodyRotationInternal(this, out q); return q; } set { INTERNAL_CALL_SetBodyRotationInternal(this, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_deltaPosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_velocity(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_angularVelocity(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_pivotPosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_targetPosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_rootPosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_deltaRotation(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_targetRotation(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_rootRotation(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_set_rootPosition(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_set_rootRotation(ref Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetBodyPositionInternal(Animator self, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetBodyPositionInternal(Animator self, ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetBodyRotationInternal(Animator self, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetBodyRotationInternal(Animator self, ref Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ApplyBuiltinRootMotion();

        public Vector3 GetIKPosition(AvatarIKGoal goal) { Vector3 v; INTERNAL_CALL_GetIKPositionInternal(this, goal, out v); return v; }
        public void SetIKPosition(AvatarIKGoal goal, Vector3 goalPosition) { INTERNAL_CALL_SetIKPositionInternal(this, goal, ref goalPosition); }
        public Quaternion GetIKRotation(AvatarIKGoal goal) { Quaternion q; INTERNAL_CALL_GetIKRotationInternal(this, goal, out q); return q; }
        public void SetIKRotation(AvatarIKGoal goal, Quaternion goalRotation) { INTERNAL_CALL_SetIKRotationInternal(this, goal, ref goalRotation); }
        public float GetIKPositionWeight(AvatarIKGoal goal) { return GetIKPositionWeightInternal(goal); }
        public void SetIKPositionWeight(AvatarIKGoal goal, float value) { SetIKPositionWeightInternal(goal, value); }
        public float GetIKRotationWeight(AvatarIKGoal goal) { return GetIKRotationWeightInternal(goal); }
        public void SetIKRotationWeight(AvatarIKGoal goal, float value) { SetIKRotationWeightInternal(goal, value); }
        public Vector3 GetIKHintPosition(AvatarIKHint hint) { Vector3 v; INTERNAL_CALL_GetIKHintPositionInternal(this, hint, out v); return v; }
        public void SetIKHintPosition(AvatarIKHint hint, Vector3 hintPosition) { INTERNAL_CALL_SetIKHintPositionInternal(this, hint, ref hintPosition); }
        public float GetIKHintPositionWeight(AvatarIKHint hint) { return GetHintWeightPositionInternal(hint); }
        public void SetIKHintPositionWeight(AvatarIKHint hint, float value) { SetIKHintPositionWeightInternal(hint, value); }
        public void SetLookAtPosition(Vector3 lookAtPosition) { INTERNAL_CALL_SetLookAtPositionInternal(this, ref lookAtPosition); }
        public void SetLookAtWeight(float weight) { SetLookAtWeightInternal(weight, 0.0f, 1.0f, 0.0f, 0.5f); }
        public void SetLookAtWeight(float weight, float bodyWeight, float headWeight = 1.0f, float eyesWeight = 0.0f, float clampWeight = 0.5f) { SetLookAtWeightInternal(weight, bodyWeight, headWeight, eyesWeight, clampWeight); }
        public void SetBoneLocalRotation(int humanBoneId, Quaternion rotation) { INTERNAL_CALL_SetBoneLocalRotationInternal(this, humanBoneId, ref rotation); }
        public Transform GetBoneTransform(int humanBoneId) { return GetBoneTransformInternal(humanBoneId); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetIKPositionInternal(Animator self, AvatarIKGoal goal, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetIKPositionInternal(Animator self, AvatarIKGoal goal, ref Vector3 goalPosition);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetIKRotationInternal(Animator self, AvatarIKGoal goal, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetIKRotationInternal(Animator self, AvatarIKGoal goal, ref Quaternion goalRotation);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern float GetIKPositionWeightInternal(AvatarIKGoal goal);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void SetIKPositionWeightInternal(AvatarIKGoal goal, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern float GetIKRotationWeightInternal(AvatarIKGoal goal);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void SetIKRotationWeightInternal(AvatarIKGoal goal, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetIKHintPositionInternal(Animator self, AvatarIKHint hint, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetIKHintPositionInternal(Animator self, AvatarIKHint hint, ref Vector3 hintPosition);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern float GetHintWeightPositionInternal(AvatarIKHint hint);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void SetIKHintPositionWeightInternal(AvatarIKHint hint, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetLookAtPositionInternal(Animator self, ref Vector3 lookAtPosition);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void SetLookAtWeightInternal(float weight, float bodyWeight, float headWeight, float eyesWeight, float clampWeight);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern bool CheckIfInIKPassInternal();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetBoneLocalRotationInternal(Animator self, int humanBoneId, ref Quaternion rotation);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern Transform GetBoneTransformInternal(int humanBoneId);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern bool IsBoneTransform(Transform transform);

        public void SetFloat(string name, float value) { SetFloatString(name, value); }
        public void SetFloat(string name, float value, float dampTime, float deltaTime) { SetFloatStringDamp(name, value, dampTime, deltaTime); }
        public void SetFloat(int id, float value) { SetFloatID(id, value); }
        public void SetFloat(int id, float value, float dampTime, float deltaTime) { SetFloatIDDamp(id, value, dampTime, deltaTime); }
        public float GetFloat(string name) { return GetFloatString(name); }
        public float GetFloat(int id) { return GetFloatID(id); }
        public void SetInteger(string name, int value) { SetIntegerString(name, value); }
        public void SetInteger(int id, int value) { SetIntegerID(id, value); }
        public int GetInteger(string name) { return GetIntegerString(name); }
        public int GetInteger(int id) { return GetIntegerID(id); }
        public void SetBool(string name, bool value) { SetBoolString(name, value); }
        public void SetBool(int id, bool value) { SetBoolID(id, value); }
        public bool GetBool(string name) { return GetBoolString(name); }
        public bool GetBool(int id) { return GetBoolID(id); }
        public void SetTrigger(string name) { SetTriggerString(name); }
        public void SetTrigger(int id) { SetTriggerID(id); }
        public void ResetTrigger(string name) { ResetTriggerString(name); }
        public void ResetTrigger(int id) { ResetTriggerID(id); }
        public bool IsParameterControlledByCurve(string name) { return IsParameterControlledByCurveString(name); }
        public bool IsParameterControlledByCurve(int id) { return IsParameterControlledByCurveID(id); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFloatID(int id, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFloatString(string name, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFloatIDDamp(int id, float value, float dampTime, float deltaTime);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetFloatStringDamp(string name, float value, float dampTime, float deltaTime);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetFloatID(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetFloatString(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetIntegerID(int id, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetIntegerString(string name, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetIntegerID(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetIntegerString(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBoolID(int id, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetBoolString(string name, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetBoolID(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool GetBoolString(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTriggerID(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTriggerString(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ResetTriggerID(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ResetTriggerString(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool IsParameterControlledByCurveID(int id);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool IsParameterControlledByCurveString(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int StringToHash(string name);
        public extern int parameterCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetLayerWeight(int layerIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLayerWeight(int layerIndex, float weight);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern string GetLayerName(int layerIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetLayerIndex(string layerName);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnimatorStateInfo GetCurrentAnimatorStateInfo(int layerIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnimatorStateInfo GetNextAnimatorStateInfo(int layerIndex);
        public AnimatorTransitionInfo GetAnimatorTransitionInfo(int layerIndex) { AnimatorTransitionInfo info; GetAnimatorTransitionInfo(layerIndex, out info); return info; }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetAnimatorTransitionInfo(int layerIndex, out AnimatorTransitionInfo info);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsInTransition(int layerIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool HasState(int layerIndex, int stateID);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern string ResolveHash(int hash);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetCurrentAnimatorClipInfoCount(int layerIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetNextAnimatorClipInfoCount(int layerIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnimatorClipInfo[] GetCurrentAnimatorClipInfo(int layerIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern AnimatorClipInfo[] GetNextAnimatorClipInfo(int layerIndex);
        public void GetCurrentAnimatorClipInfo(int layerIndex, List<AnimatorClipInfo> clips) { GetAnimatorClipInfoInternal(layerIndex, true, clips); }
        public void GetNextAnimatorClipInfo(int layerIndex, List<AnimatorClipInfo> clips) { GetAnimatorClipInfoInternal(layerIndex, false, clips); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetAnimatorClipInfoInternal(int layerIndex, bool isCurrent, object clips);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void CrossFade(int stateHashName, float normalizedTransitionDuration, int layer = -1, float normalizedTimeOffset = float.NegativeInfinity, float normalizedTransitionTime = 0.0f);
        public void CrossFade(string stateName, float normalizedTransitionDuration, int layer = -1, float normalizedTimeOffset = float.NegativeInfinity, float normalizedTransitionTime = 0.0f) { CrossFade(StringToHash(stateName), normalizedTransitionDuration, layer, normalizedTimeOffset, normalizedTransitionTime); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void CrossFadeInFixedTime(int stateHashName, float fixedTransitionDuration, int layer = -1, float fixedTimeOffset = 0.0f, float normalizedTransitionTime = 0.0f);
        public void CrossFadeInFixedTime(string stateName, float fixedTransitionDuration, int layer = -1, float fixedTimeOffset = 0.0f, float normalizedTransitionTime = 0.0f) { CrossFadeInFixedTime(StringToHash(stateName), fixedTransitionDuration, layer, fixedTimeOffset, normalizedTransitionTime); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Play(int stateNameHash, int layer = -1, float normalizedTime = float.NegativeInfinity);
        public void Play(string stateName, int layer = -1, float normalizedTime = float.NegativeInfinity) { Play(StringToHash(stateName), layer, normalizedTime); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void PlayInFixedTime(int stateNameHash, int layer = -1, float fixedTime = float.NegativeInfinity);
        public void PlayInFixedTime(string stateName, int layer = -1, float fixedTime = float.NegativeInfinity) { PlayInFixedTime(StringToHash(stateName), layer, fixedTime); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Update(float deltaTime);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Rebind();
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void ClearInternalControllerPlayable();
        public QuarnEngine.Playables.PlayableGraph playableGraph { get { QuarnEngine.Playables.PlayableGraph graph; INTERNAL_CALL_InternalGetCurrentGraph(this, out graph); return graph; } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_InternalGetCurrentGraph(Animator self, out QuarnEngine.Playables.PlayableGraph graph);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTarget(AvatarTarget targetIndex, float targetNormalizedTime);
        public void MatchTarget(Vector3 matchPosition, Quaternion matchRotation, AvatarTarget targetBodyPart, MatchTargetWeightMask weightMask, float startNormalizedTime, float targetNormalizedTime = 1.0f) { INTERNAL_CALL_MatchTarget(this, ref matchPosition, ref matchRotation, targetBodyPart, ref weightMask, startNormalizedTime, targetNormalizedTime); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_MatchTarget(Animator self, ref Vector3 matchPosition, ref Quaternion matchRotation, AvatarTarget targetBodyPart, ref MatchTargetWeightMask weightMask, float startNormalizedTime, float targetNormalizedTime);
        public void InterruptMatchTarget() { InterruptMatchTarget(true); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void InterruptMatchTarget(bool completeMatch);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void StartRecording(int frameCount);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void StopRecording();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void StartPlayback();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void StopPlayback();
        public extern float playbackTime { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        public T GetBehaviour<T>() where T : StateMachineBehaviour { return GetBehaviour(typeof(T)) as T; }
        public T[] GetBehaviours<T>() where T : StateMachineBehaviour { return (T[])InternalGetBehaviours(typeof(T)); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern StateMachineBehaviour GetBehaviour(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] extern StateMachineBehaviour[] InternalGetBehaviours(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern StateMachineBehaviour[] InternalGetBehavioursByKey(int fullPathHash, int layerIndex, Type type);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern string GetStats();
    }

    // A transition an Animator is in on one of its layers.
    [StructLayout(LayoutKind.Sequential)]
    public struct AnimatorTransitionInfo
    {
        int m_FullPath;
        int m_UserName;
        int m_Name;
        int m_HasFixedDuration;
        float m_Duration;
        float m_NormalizedTime;
        int m_AnyState;
        int m_TransitionType;

        public int fullPathHash { get { return m_FullPath; } }
        public int nameHash { get { return m_Name; } }
        public int userNameHash { get { return m_UserName; } }
        public float normalizedTime { get { return m_NormalizedTime; } }
        public bool anyState { get { return m_AnyState != 0; } }
        public bool hasFixedDuration { get { return m_HasFixedDuration != 0; } }
        public float duration { get { return m_Duration; } }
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
        internal AnimationClipPlayable(PlayableHandle handle) { m_Handle = handle; }
        public PlayableHandle GetHandle() { return m_Handle; }
        public static implicit operator Playable(AnimationClipPlayable playable) { return new Playable(playable.m_Handle); }

        public static AnimationClipPlayable Create(PlayableGraph graph, AnimationClip clip)
        {
            PlayableHandle handle;
            if (!CreateHandleInternal_Injected(ref graph, clip, out handle))
                return new AnimationClipPlayable(PlayableHandle.Null);
            return new AnimationClipPlayable(handle);
        }
        public AnimationClip GetAnimationClip() { return GetAnimationClipInternal(ref m_Handle); }
        public bool GetApplyFootIK() { return GetApplyFootIKInternal(ref m_Handle); }
        public void SetApplyFootIK(bool value) { SetApplyFootIKInternal(ref m_Handle, value); }
        public bool GetRemoveStartOffset() { return GetRemoveStartOffsetInternal(ref m_Handle); }
        public void SetRemoveStartOffset(bool value) { SetRemoveStartOffsetInternal(ref m_Handle, value); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool CreateHandleInternal_Injected(ref PlayableGraph graph, AnimationClip clip, out PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AnimationClip GetAnimationClipInternal(ref PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetApplyFootIKInternal(ref PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetApplyFootIKInternal(ref PlayableHandle handle, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetRemoveStartOffsetInternal(ref PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRemoveStartOffsetInternal(ref PlayableHandle handle, bool value);
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct AnimationLayerMixerPlayable
    {
        PlayableHandle m_Handle;
        internal AnimationLayerMixerPlayable(PlayableHandle handle) { m_Handle = handle; }
        public PlayableHandle GetHandle() { return m_Handle; }
        public static implicit operator Playable(AnimationLayerMixerPlayable playable) { return new Playable(playable.m_Handle); }

        public static AnimationLayerMixerPlayable Create(PlayableGraph graph, int inputCount = 0)
        {
            PlayableHandle handle;
            if (!CreateHandleInternal_Injected(ref graph, out handle))
                return new AnimationLayerMixerPlayable(PlayableHandle.Null);
            handle.SetInputCount(inputCount);
            return new AnimationLayerMixerPlayable(handle);
        }
        public bool IsLayerAdditive(uint layerIndex) { return IsLayerAdditiveInternal(ref m_Handle, layerIndex); }
        public void SetLayerAdditive(uint layerIndex, bool value) { SetLayerAdditiveInternal(ref m_Handle, layerIndex, value); }
        public void SetLayerMaskFromAvatarMask(uint layerIndex, AvatarMask mask)
        {
            if (mask == null)
                throw new ArgumentNullException("mask");
            SetLayerMaskFromAvatarMaskInternal(ref m_Handle, layerIndex, mask);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool CreateHandleInternal_Injected(ref PlayableGraph graph, out PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsLayerAdditiveInternal(ref PlayableHandle handle, uint layerIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLayerAdditiveInternal(ref PlayableHandle handle, uint layerIndex, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLayerMaskFromAvatarMaskInternal(ref PlayableHandle handle, uint layerIndex, AvatarMask mask);
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct AnimationMixerPlayable
    {
        PlayableHandle m_Handle;
        internal AnimationMixerPlayable(PlayableHandle handle) { m_Handle = handle; }
        public PlayableHandle GetHandle() { return m_Handle; }
        public static implicit operator Playable(AnimationMixerPlayable playable) { return new Playable(playable.m_Handle); }

        public static AnimationMixerPlayable Create(PlayableGraph graph, int inputCount = 0, bool normalizeWeights = false)
        {
            PlayableHandle handle;
            if (!CreateHandleInternal_Injected(ref graph, inputCount, normalizeWeights, out handle))
                return new AnimationMixerPlayable(PlayableHandle.Null);
            return new AnimationMixerPlayable(handle);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool CreateHandleInternal_Injected(ref PlayableGraph graph, int inputCount, bool normalizeWeights, out PlayableHandle handle);
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct AnimationMotionXToDeltaPlayable
    {
        PlayableHandle m_Handle;
        internal AnimationMotionXToDeltaPlayable(PlayableHandle handle) { m_Handle = handle; }
        public PlayableHandle GetHandle() { return m_Handle; }
        public static implicit operator Playable(AnimationMotionXToDeltaPlayable playable) { return new Playable(playable.m_Handle); }

        public static AnimationMotionXToDeltaPlayable Create(PlayableGraph graph)
        {
            PlayableHandle handle;
            if (!CreateHandleInternal_Injected(ref graph, out handle))
                return new AnimationMotionXToDeltaPlayable(PlayableHandle.Null);
            return new AnimationMotionXToDeltaPlayable(handle);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool CreateHandleInternal_Injected(ref PlayableGraph graph, out PlayableHandle handle);
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct AnimationOffsetPlayable
    {
        PlayableHandle m_Handle;
        internal AnimationOffsetPlayable(PlayableHandle handle) { m_Handle = handle; }
        public PlayableHandle GetHandle() { return m_Handle; }
        public static implicit operator Playable(AnimationOffsetPlayable playable) { return new Playable(playable.m_Handle); }

        public static AnimationOffsetPlayable Create(PlayableGraph graph, Vector3 position, Quaternion rotation, int inputCount)
        {
            PlayableHandle handle;
            if (!CreateHandleInternal_Injected(ref graph, ref position, ref rotation, out handle))
                return new AnimationOffsetPlayable(PlayableHandle.Null);
            handle.SetInputCount(inputCount);
            return new AnimationOffsetPlayable(handle);
        }
        public Vector3 GetPosition() { Vector3 value; GetPositionInternal_Injected(ref m_Handle, out value); return value; }
        public void SetPosition(Vector3 value) { SetPositionInternal_Injected(ref m_Handle, ref value); }
        public Quaternion GetRotation() { Quaternion value; GetRotationInternal_Injected(ref m_Handle, out value); return value; }
        public void SetRotation(Quaternion value) { SetRotationInternal_Injected(ref m_Handle, ref value); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool CreateHandleInternal_Injected(ref PlayableGraph graph, ref Vector3 position, ref Quaternion rotation, out PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetPositionInternal_Injected(ref PlayableHandle handle, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetPositionInternal_Injected(ref PlayableHandle handle, ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRotationInternal_Injected(ref PlayableHandle handle, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRotationInternal_Injected(ref PlayableHandle handle, ref Quaternion value);
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct AnimatorControllerPlayable
    {
        PlayableHandle m_Handle;
        internal AnimatorControllerPlayable(PlayableHandle handle) { m_Handle = handle; }
        public PlayableHandle GetHandle() { return m_Handle; }
        public static implicit operator Playable(AnimatorControllerPlayable playable) { return new Playable(playable.m_Handle); }

        public static AnimatorControllerPlayable Create(PlayableGraph graph, RuntimeAnimatorController controller)
        {
            PlayableHandle handle;
            if (!CreateHandleInternal_Injected(ref graph, controller, out handle))
                return new AnimatorControllerPlayable(PlayableHandle.Null);
            return new AnimatorControllerPlayable(handle);
        }
        public RuntimeAnimatorController GetAnimatorController() { return GetAnimatorControllerInternal(ref m_Handle); }
        public int GetLayerCount() { return GetLayerCountInternal(ref m_Handle); }
        public string GetLayerName(int layerIndex) { return GetLayerNameInternal(ref m_Handle, layerIndex); }
        public int GetLayerIndex(string layerName) { return GetLayerIndexInternal(ref m_Handle, layerName); }
        public float GetLayerWeight(int layerIndex) { return GetLayerWeightInternal(ref m_Handle, layerIndex); }
        public void SetLayerWeight(int layerIndex, float weight) { SetLayerWeightInternal(ref m_Handle, layerIndex, weight); }
        public AnimatorStateInfo GetCurrentAnimatorStateInfo(int layerIndex) { AnimatorStateInfo info; GetCurrentAnimatorStateInfoInternal_Injected(ref m_Handle, layerIndex, out info); return info; }
        public AnimatorStateInfo GetNextAnimatorStateInfo(int layerIndex) { AnimatorStateInfo info; GetNextAnimatorStateInfoInternal_Injected(ref m_Handle, layerIndex, out info); return info; }
        public AnimatorTransitionInfo GetAnimatorTransitionInfo(int layerIndex) { AnimatorTransitionInfo info; GetAnimatorTransitionInfoInternal_Injected(ref m_Handle, layerIndex, out info); return info; }
        public AnimatorClipInfo[] GetCurrentAnimatorClipInfo(int layerIndex) { return GetCurrentAnimatorClipInfoInternal(ref m_Handle, layerIndex); }
        public AnimatorClipInfo[] GetNextAnimatorClipInfo(int layerIndex) { return GetNextAnimatorClipInfoInternal(ref m_Handle, layerIndex); }
        public void GetCurrentAnimatorClipInfo(int layerIndex, List<AnimatorClipInfo> clips) { INTERNAL_CALL_GetAnimatorClipInfoInternal(ref m_Handle, layerIndex, true, clips); }
        public void GetNextAnimatorClipInfo(int layerIndex, List<AnimatorClipInfo> clips) { INTERNAL_CALL_GetAnimatorClipInfoInternal(ref m_Handle, layerIndex, false, clips); }
        public int GetCurrentAnimatorClipInfoCount(int layerIndex) { return GetAnimatorClipInfoCountInternal(ref m_Handle, layerIndex, true); }
        public int GetNextAnimatorClipInfoCount(int layerIndex) { return GetAnimatorClipInfoCountInternal(ref m_Handle, layerIndex, false); }
        internal string ResolveHash(int hash) { return ResolveHashInternal(ref m_Handle, hash); }
        public bool IsInTransition(int layerIndex) { return IsInTransitionInternal(ref m_Handle, layerIndex); }
        public int GetParameterCount() { return GetParameterCountInternal(ref m_Handle); }
        public AnimatorControllerParameter[] GetParameters() { return INTERNAL_CALL_GetParametersArrayInternal(ref m_Handle); }
        public void CrossFadeInFixedTime(int stateNameHash, float transitionDuration, int layer = -1, float fixedTime = 0.0f) { CrossFadeInFixedTimeInternal(ref m_Handle, stateNameHash, transitionDuration, layer, fixedTime); }
        public void CrossFadeInFixedTime(string stateName, float transitionDuration, int layer = -1, float fixedTime = 0.0f) { CrossFadeInFixedTimeInternal(ref m_Handle, StringToHash(stateName), transitionDuration, layer, fixedTime); }
        public void CrossFade(int stateNameHash, float transitionDuration, int layer = -1, float normalizedTime = float.NegativeInfinity) { CrossFadeInternal(ref m_Handle, stateNameHash, transitionDuration, layer, normalizedTime); }
        public void CrossFade(string stateName, float transitionDuration, int layer = -1, float normalizedTime = float.NegativeInfinity) { CrossFadeInternal(ref m_Handle, StringToHash(stateName), transitionDuration, layer, normalizedTime); }
        public void PlayInFixedTime(int stateNameHash, int layer = -1, float fixedTime = float.NegativeInfinity) { PlayInFixedTimeInternal(ref m_Handle, stateNameHash, layer, fixedTime); }
        public void PlayInFixedTime(string stateName, int layer = -1, float fixedTime = float.NegativeInfinity) { PlayInFixedTimeInternal(ref m_Handle, StringToHash(stateName), layer, fixedTime); }
        public void Play(int stateNameHash, int layer = -1, float normalizedTime = float.NegativeInfinity) { PlayInternal(ref m_Handle, stateNameHash, layer, normalizedTime); }
        public void Play(string stateName, int layer = -1, float normalizedTime = float.NegativeInfinity) { PlayInternal(ref m_Handle, StringToHash(stateName), layer, normalizedTime); }
        public bool HasState(int layerIndex, int stateID) { return HasStateInternal(ref m_Handle, layerIndex, stateID); }
        public float GetFloat(string name) { return GetFloatString(ref m_Handle, name); }
        public float GetFloat(int id) { return GetFloatID(ref m_Handle, id); }
        public void SetFloat(string name, float value) { SetFloatString(ref m_Handle, name, value); }
        public void SetFloat(int id, float value) { SetFloatID(ref m_Handle, id, value); }
        public bool GetBool(string name) { return GetBoolString(ref m_Handle, name); }
        public bool GetBool(int id) { return GetBoolID(ref m_Handle, id); }
        public void SetBool(string name, bool value) { SetBoolString(ref m_Handle, name, value); }
        public void SetBool(int id, bool value) { SetBoolID(ref m_Handle, id, value); }
        public int GetInteger(string name) { return GetIntegerString(ref m_Handle, name); }
        public int GetInteger(int id) { return GetIntegerID(ref m_Handle, id); }
        public void SetInteger(string name, int value) { SetIntegerString(ref m_Handle, name, value); }
        public void SetInteger(int id, int value) { SetIntegerID(ref m_Handle, id, value); }
        public void SetTrigger(string name) { SetTriggerString(ref m_Handle, name); }
        public void SetTrigger(int id) { SetTriggerID(ref m_Handle, id); }
        public void ResetTrigger(string name) { ResetTriggerString(ref m_Handle, name); }
        public void ResetTrigger(int id) { ResetTriggerID(ref m_Handle, id); }
        public bool IsParameterControlledByCurve(string name) { return IsParameterControlledByCurveString(ref m_Handle, name); }
        public bool IsParameterControlledByCurve(int id) { return IsParameterControlledByCurveID(ref m_Handle, id); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool CreateHandleInternal_Injected(ref PlayableGraph graph, RuntimeAnimatorController controller, out PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern RuntimeAnimatorController GetAnimatorControllerInternal(ref PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetLayerCountInternal(ref PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetLayerNameInternal(ref PlayableHandle handle, int layerIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetLayerIndexInternal(ref PlayableHandle handle, string layerName);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetLayerWeightInternal(ref PlayableHandle handle, int layerIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLayerWeightInternal(ref PlayableHandle handle, int layerIndex, float weight);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetCurrentAnimatorStateInfoInternal_Injected(ref PlayableHandle handle, int layerIndex, out AnimatorStateInfo info);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetNextAnimatorStateInfoInternal_Injected(ref PlayableHandle handle, int layerIndex, out AnimatorStateInfo info);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetAnimatorTransitionInfoInternal_Injected(ref PlayableHandle handle, int layerIndex, out AnimatorTransitionInfo info);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetAnimatorClipInfoCountInternal(ref PlayableHandle handle, int layerIndex, bool current);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AnimatorClipInfo[] GetCurrentAnimatorClipInfoInternal(ref PlayableHandle handle, int layerIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AnimatorClipInfo[] GetNextAnimatorClipInfoInternal(ref PlayableHandle handle, int layerIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string ResolveHashInternal(ref PlayableHandle handle, int hash);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsInTransitionInternal(ref PlayableHandle handle, int layerIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetParameterCountInternal(ref PlayableHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int StringToHash(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CrossFadeInFixedTimeInternal(ref PlayableHandle handle, int stateNameHash, float transitionDuration, int layer, float fixedTime);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CrossFadeInternal(ref PlayableHandle handle, int stateNameHash, float transitionDuration, int layer, float normalizedTime);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void PlayInFixedTimeInternal(ref PlayableHandle handle, int stateNameHash, int layer, float fixedTime);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void PlayInternal(ref PlayableHandle handle, int stateNameHash, int layer, float normalizedTime);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool HasStateInternal(ref PlayableHandle handle, int layerIndex, int stateID);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFloatString(ref PlayableHandle handle, string name, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFloatID(ref PlayableHandle handle, int id, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFloatString(ref PlayableHandle handle, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFloatID(ref PlayableHandle handle, int id);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetBoolString(ref PlayableHandle handle, string name, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetBoolID(ref PlayableHandle handle, int id, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetBoolString(ref PlayableHandle handle, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetBoolID(ref PlayableHandle handle, int id);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetIntegerString(ref PlayableHandle handle, string name, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetIntegerID(ref PlayableHandle handle, int id, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetIntegerString(ref PlayableHandle handle, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetIntegerID(ref PlayableHandle handle, int id);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTriggerString(ref PlayableHandle handle, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTriggerID(ref PlayableHandle handle, int id);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void ResetTriggerString(ref PlayableHandle handle, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void ResetTriggerID(ref PlayableHandle handle, int id);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsParameterControlledByCurveString(ref PlayableHandle handle, string name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsParameterControlledByCurveID(ref PlayableHandle handle, int id);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetAnimatorClipInfoInternal(ref PlayableHandle handle, int layerIndex, bool isCurrent, object clipInfo);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern AnimatorControllerParameter[] INTERNAL_CALL_GetParametersArrayInternal(ref PlayableHandle handle);
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct AnimationPlayableOutput
    {
        PlayableOutputHandle m_Handle;
        internal AnimationPlayableOutput(PlayableOutputHandle handle) { m_Handle = handle; }
        public PlayableOutputHandle GetHandle() { return m_Handle; }

        public static AnimationPlayableOutput Create(PlayableGraph graph, string name, Animator target)
        {
            PlayableOutputHandle handle;
            if (!AnimationPlayableGraphExtensions.InternalCreateAnimationOutput(ref graph, name, out handle))
                return new AnimationPlayableOutput();
            var output = new AnimationPlayableOutput(handle);
            output.SetTarget(target);
            return output;
        }
        public Animator GetTarget() { return InternalGetTarget(ref m_Handle); }
        public void SetTarget(Animator value) { InternalSetTarget(ref m_Handle, value); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern Animator InternalGetTarget(ref PlayableOutputHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void InternalSetTarget(ref PlayableOutputHandle handle, Animator target);
    }

    public static class AnimationPlayableExtensions
    {
        internal static void SetAnimatedProperties(PlayableHandle handle, AnimationClip clip) { SetAnimatedPropertiesInternal(ref handle, clip); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAnimatedPropertiesInternal(ref PlayableHandle handle, AnimationClip animatedProperties);
    }

    internal static class AnimationPlayableGraphExtensions
    {
        internal static void SyncUpdateAndTimeMode(PlayableGraph graph, Animator animator) { InternalSyncUpdateAndTimeMode(ref graph, animator); }
        internal static void DestroyOutput(PlayableGraph graph, PlayableOutputHandle handle) { InternalDestroyOutput(ref graph, ref handle); }
        internal static int AnimationOutputCount(PlayableGraph graph) { return InternalAnimationOutputCount(ref graph); }
        internal static bool GetAnimationOutput(PlayableGraph graph, int index, out AnimationPlayableOutput output)
        {
            PlayableOutputHandle handle;
            bool found = InternalGetAnimationOutput(ref graph, index, out handle);
            output = found ? new AnimationPlayableOutput(handle) : new AnimationPlayableOutput();
            return found;
        }

        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool InternalCreateAnimationOutput(ref PlayableGraph graph, string name, out PlayableOutputHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void InternalSyncUpdateAndTimeMode(ref PlayableGraph graph, Animator animator);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void InternalDestroyOutput(ref PlayableGraph graph, ref PlayableOutputHandle handle);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int InternalAnimationOutputCount(ref PlayableGraph graph);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool InternalGetAnimationOutput(ref PlayableGraph graph, int index, out PlayableOutputHandle handle);
    }
}

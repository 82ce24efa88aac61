// Script-side cases of the animation script-call tests: each returns what a script
// sees, as text ("Exception.FullName:Message" for what was raised).
using System;
using System.Reflection;
using QuarnEngine;
using QuarnEngine.Playables;

namespace QuarnTests
{
    // State machine behaviours, one shared between Animators, one derived from a
    // behaviour and the attribute on a plain script.
    public class TurnLogger : StateMachineBehaviour
    {
        public void OnStateEnter() {}
    }
    [SharedBetweenAnimators]
    public class SharedTurnLogger : StateMachineBehaviour {}
    public class DerivedTurnLogger : TurnLogger {}
    [SharedBetweenAnimators]
    public class SharedPlainScript : MonoBehaviour {}

    // The behaviour messages in their accepted forms and in refused ones.
    public class MessageForms : StateMachineBehaviour
    {
        public void OnStateEnter(Animator animator, AnimatorStateInfo info, int layer) {}
        public void OnStateExit(Animator animator, AnimatorStateInfo info, int layer, QuarnEngine.Animations.AnimatorControllerPlayable playable) {}
        public void OnStateUpdate(Animator animator, int info, int layer) {}
        public void OnStateMove(Animator animator, AnimatorStateInfo info) {}
        public void OnStateIK(object animator, AnimatorStateInfo info, int layer, QuarnEngine.Animations.AnimatorControllerPlayable playable) {}
        public void OnStateMachineEnter(Animator animator, int path) {}
        public void OnStateMachineExit(Animator animator, string path) {}
    }

    // Behaviours that write the messages they hear into Log: their class, the message,
    // the state's full path hash and the layer; the longer forms note the playable.
    public class StateLogger : StateMachineBehaviour
    {
        public static string Log = "";
        public static void Write(object behaviour, string message, AnimatorStateInfo info, int layer, string extra)
        {
            Log += behaviour.GetType().Name + " " + message + " " + info.fullPathHash + " " + layer + extra + "; ";
        }
        public void OnStateEnter(Animator animator, AnimatorStateInfo info, int layer) { Write(this, "enter", info, layer, animator != null ? "" : " no animator"); }
        public void OnStateUpdate(Animator animator, AnimatorStateInfo info, int layer) { Write(this, "update", info, layer, ""); }
        public void OnStateExit(Animator animator, AnimatorStateInfo info, int layer, QuarnEngine.Animations.AnimatorControllerPlayable playable)
        {
            Write(this, "exit", info, layer, playable.GetHandle() != QuarnEngine.Playables.PlayableHandle.Null ? " playable" : " none");
        }
    }
    // Sub state machine messages in both forms.
    public class MachineLogger : StateMachineBehaviour
    {
        public void OnStateMachineEnter(Animator animator, int path) { StateLogger.Log += "MachineLogger enter " + path + (animator != null ? "" : " no animator") + "; "; }
        public void OnStateMachineExit(Animator animator, int path, QuarnEngine.Animations.AnimatorControllerPlayable playable)
        {
            StateLogger.Log += "MachineLogger exit " + path + (playable.GetHandle() != QuarnEngine.Playables.PlayableHandle.Null ? " playable" : " none") + "; ";
        }
    }
    [SharedBetweenAnimators]
    public class SharedStateLogger : StateMachineBehaviour
    {
        public void OnStateEnter(Animator animator, AnimatorStateInfo info, int layer) { StateLogger.Write(this, "enter", info, layer, ""); }
    }

    // What the tests do from inside a script: the native side sets what Run does.
    public static class AnimatorHooks
    {
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        public static extern void Run();
    }
    // A behaviour that runs the hook as it wakes, and one that runs it on entering.
    public class AwakeHookBehaviour : StateMachineBehaviour
    {
        void Awake() { AnimatorHooks.Run(); }
    }
    public class EnterHookBehaviour : StateMachineBehaviour
    {
        public void OnStateEnter(Animator animator, AnimatorStateInfo info, int layer) { StateLogger.Write(this, "enter", info, layer, ""); AnimatorHooks.Run(); }
    }

    // A script class no script asset stands for.
    public class UnregisteredAnimatedScript : MonoBehaviour
    {
        public float speed;
    }

    // Receives clip events; what it got is kept in Log.
    public class EventReceiver : MonoBehaviour
    {
        public static string Log = "";
        void OnFloat(float value) { Log += "float " + value + "; "; }
        void OnInt(int value) { Log += "int " + value + "; "; }
        void OnEnum(WrapMode mode) { Log += "enum " + mode + "; "; }
        void OnString(string value) { Log += "string " + value + "; "; }
        void OnEvent(AnimationEvent evt)
        {
            Log += "event " + evt.functionName + " " + evt.isFiredByLegacy + " " + evt.isFiredByAnimator + " " +
                (evt.animationState != null ? evt.animationState.name : "none") + " " + evt.animatorStateInfo.normalizedTime + " " +
                evt.animatorStateInfo.fullPathHash + " " + evt.animatorClipInfo.weight + "; ";
        }
        void OnTransform(Transform value) { Log += "transform " + (value != null ? value.name : "null") + "; "; }
        void OnReceiver(EventReceiver value) { Log += "receiver " + (value != null ? value.name : "null") + "; "; }
        void OnNothing() { Log += (enabled ? "enabled" : "disabled") + " nothing; "; }
        void OnSend() { Log += "send; "; }
        void OnSendOn() { SendMessage("OnSend"); }
        void OnTwo(int a, int b) { Log += "two; "; }
        void OnVector(Vector3 v) { Log += "vector; "; }
        System.Collections.IEnumerator OnRoutine()
        {
            Log += "routine; ";
            yield return null;
            Log += "resumed; ";
        }
    }

    public class DerivedReceiver : EventReceiver {}

    [Serializable]
    public struct AnimatedInner
    {
        public float weight;
        public int steps;
    }

    // Fields a clip's curves drive.
    public class AnimatedFields : MonoBehaviour
    {
        public float speed;
        public bool flag;
        public int count;
        public WrapMode mode;
        public Transform target;
        public GameObject other;
        float m_Hidden;
        [NonSerialized] public float skipped;
        public static float shared;
        [SerializeField] float m_Kept;
        public Vector3 offset;
        public AnimatedInner inner;

        public string Describe()
        {
            return speed + " " + flag + " " + count + " " + mode + " " + (target != null ? target.name : "null") + " " + m_Hidden + skipped + shared +
                " | " + m_Kept + " " + offset.y + " " + inner.weight + " " + inner.steps;
        }
    }

    public class MoreAnimatedFields : AnimatedFields
    {
        public float extra;
    }

    public static class AnimationProbe
    {
        public static string TakeEventLog()
        {
            string text = EventReceiver.Log;
            EventReceiver.Log = "";
            return text;
        }

        static string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (TargetInvocationException e)
            {
                return e.InnerException.GetType().FullName + ":" + e.InnerException.Message;
            }
            catch (Exception e)
            {
                return e.GetType().FullName + ":" + e.Message;
            }
        }

        // The assembly's internal members, as the module's own code calls them.
        static object Internal(object target, string name, params object[] args)
        {
            const BindingFlags flags = BindingFlags.NonPublic | BindingFlags.Instance;
            MethodInfo method = target.GetType().GetMethod(name, flags);
            if (method != null)
                return method.Invoke(target, args);
            return target.GetType().GetProperty(name, flags).GetValue(target, null);
        }

        static AnimationState StateAt(Animation animation, int index) { return (AnimationState)Internal(animation, "GetStateAtIndex", index); }
        static int StateCount(Animation animation) { return (int)Internal(animation, "GetStateCount"); }

        static string F(float value)
        {
            long scaled = (long)Math.Round(Math.Abs(value) * 100);
            string text = (scaled / 100) + "." + (scaled % 100).ToString().PadLeft(2, '0');
            return value < 0 && scaled != 0 ? "-" + text : text;
        }

        static AnimationCurve Line(float from, float to, float length)
        {
            return new AnimationCurve(new Keyframe(0, from), new Keyframe(length, to));
        }

        static AnimationClip LegacyClip(string name, float length)
        {
            var clip = new AnimationClip();
            clip.name = name;
            clip.legacy = true;
            clip.SetCurve("", typeof(Transform), "localPosition.x", Line(0, 1, length));
            return clip;
        }

        // A new clip as scripts make it, its values and its curves.
        public static string ClipValues()
        {
            var clip = new AnimationClip();
            string text = clip.legacy + " " + clip.empty + " " + F(clip.length) + " " + F(clip.frameRate) + " " + clip.wrapMode;
            clip.frameRate = 30;
            clip.wrapMode = WrapMode.PingPong;
            clip.localBounds = new Bounds(new Vector3(1, 2, 3), new Vector3(2, 4, 6));
            Bounds bounds = clip.localBounds;
            text += " | " + F(clip.frameRate) + " " + clip.wrapMode + " " + F(bounds.center.y) + " " + F(bounds.extents.z);
            // Not legacy: refused (the log says why).
            clip.SetCurve("", typeof(Transform), "localPosition.x", Line(0, 1, 2));
            text += " | " + clip.empty;
            clip.legacy = true;
            clip.SetCurve("Arm", typeof(Transform), "localPosition.x", new AnimationCurve(new Keyframe(2, 0), new Keyframe(5, 1)));
            text += " | " + clip.empty + " " + F((float)Internal(clip, "startTime")) + " " + F((float)Internal(clip, "stopTime")) + " " + F(clip.length) + " " + clip.humanMotion + " " + clip.hasRootMotion;
            clip.EnsureQuaternionContinuity();
            clip.ClearCurves();
            text += " | " + clip.empty;
            QuarnEngine.Object.DestroyImmediate(clip);
            return text;
        }

        // Events in, out and replaced; a null element changes nothing.
        public static string ClipEvents()
        {
            var clip = LegacyClip("Events", 2);
            var target = new GameObject("target");
            var late = new AnimationEvent { time = 1.5f, functionName = "Late", intParameter = 7, objectReferenceParameter = target };
            clip.AddEvent(late);
            clip.AddEvent(new AnimationEvent { time = 0.5f, functionName = "Early", stringParameter = "go", floatParameter = 2.5f });
            AnimationEvent[] events = clip.events;
            string text = events.Length + " " + events[0].functionName + " " + events[0].stringParameter + " " + F(events[0].floatParameter) + " "
                + events[1].functionName + " " + events[1].intParameter + " " + (events[1].objectReferenceParameter == target) + " "
                + events[1].isFiredByLegacy + " " + (events[1].animationState == null);
            text += " | " + Raised(() => clip.events = new[] { late, null }) + " " + clip.events.Length;
            clip.events = new[] { late };
            text += " | " + clip.events.Length + " " + clip.events[0].functionName;
            clip.events = null;
            text += " | " + clip.events.Length;
            QuarnEngine.Object.DestroyImmediate(target);
            QuarnEngine.Object.DestroyImmediate(clip);
            return text;
        }

        // A script type whose script is not loaded: logged, nothing changes.
        public static string ScriptCurve()
        {
            var clip = LegacyClip("Script", 1);
            float before = clip.length;
            clip.SetCurve("", typeof(UnregisteredAnimatedScript), "speed", Line(0, 1, 4));
            string text = F(before) + " " + F(clip.length) + " " + Raised(() => clip.SetCurve("", null, "speed", Line(0, 1, 4)));
            QuarnEngine.Object.DestroyImmediate(clip);
            return text;
        }

        // The component's calls: clips, playing, the states and their wrappers.
        public static string ComponentCalls()
        {
            var gameObject = new GameObject("Cube");
            var animation = gameObject.AddComponent<Animation>();
            var walk = LegacyClip("Walk", 2);
            animation.AddClip(walk, "Walk");
            animation.AddClip(LegacyClip("Wave", 1), "Wave");
            animation.clip = walk;
            string text = animation.GetClipCount() + " " + (animation.clip == walk) + " " + animation.Play("Walk") + " " + animation.isPlaying + " "
                + animation.IsPlaying("Walk") + " " + animation.IsPlaying("Wave");
            AnimationState state = animation["Walk"];
            text += " | " + (state == animation["Walk"]) + " " + (StateAt(animation, 0) == StateAt(animation, 0)) + " "
                + StateCount(animation) + " " + (animation["Missing"] == null);
            text += " | " + Raised(() => StateAt(animation, -1)) + " " + Raised(() => StateAt(animation, StateCount(animation)));
            AnimationState queued = animation.PlayQueued("Wave");
            text += " | " + queued.name + " " + F(queued.length) + " " + (queued.clip != null && queued.clip.name == "Wave");
            animation.cullingType = (AnimationCullingType)2;
            text += " | " + (int)animation.cullingType + " " + animation.animateOnlyIfVisible;
            animation.animateOnlyIfVisible = false;
            text += " " + (int)animation.cullingType;
            animation.localBounds = new Bounds(new Vector3(1, 1, 1), new Vector3(2, 2, 2));
            text += " " + F(animation.localBounds.center.x) + " " + F(animation.localBounds.extents.y);
            animation.playAutomatically = false;
            animation.wrapMode = WrapMode.Loop;
            animation.animatePhysics = true;
            text += " | " + animation.playAutomatically + " " + animation.wrapMode + " " + animation.animatePhysics + " " + animation["Walk"].wrapMode;
            animation.SyncLayer(2);
            animation.SyncLayer(0);
            animation.SyncLayer(2);
            animation.Stop();
            text += " | " + animation.isPlaying;
            animation.CrossFade("Walk", 0.5f);
            animation.Blend("Wave", 0.5f, 0);
            text += " " + animation.IsPlaying("Wave");
            animation.Stop("Wave");
            animation.Rewind("Walk");
            animation.Rewind();
            animation.Sample();
            text += " " + animation.IsPlaying("Wave") + " " + animation.Play();
            animation.RemoveClip("Wave");
            text += " | " + animation.GetClipCount() + " " + (animation["Wave"] == null);
            animation.RemoveClip(walk);
            text += " " + animation.GetClipCount();
            QuarnEngine.Object.DestroyImmediate(gameObject);
            QuarnEngine.Object.DestroyImmediate(walk);
            return text;
        }

        // A state's values through its wrapper.
        public static string StateValues()
        {
            var gameObject = new GameObject("Cube");
            var arm = new GameObject("Arm");
            arm.transform.parent = gameObject.transform;
            var animation = gameObject.AddComponent<Animation>();
            animation.AddClip(LegacyClip("Walk", 2), "Walk");
            AnimationState state = animation["Walk"];
            state.enabled = true;
            state.weight = 0.25f;
            state.time = 1;
            string text = state.enabled + " " + F(state.weight) + " " + F(state.time) + " " + F(state.normalizedTime) + " " + F(state.length);
            state.normalizedTime = 0.25f;
            state.speed = 2;
            text += " | " + F(state.time) + " " + F(state.speed) + " " + F(state.normalizedSpeed);
            state.normalizedSpeed = -0.5f;
            text += " " + F(state.speed);
            state.layer = 3;
            state.name = "Stroll";
            state.blendMode = AnimationBlendMode.Additive;
            state.wrapMode = WrapMode.ClampForever;
            text += " | " + state.layer + " " + state.name + " " + state.blendMode + " " + state.wrapMode + " " + (animation["Stroll"] == state) + " " + state.clip.name;
            state.AddMixingTransform(arm.transform);
            state.RemoveMixingTransform(arm.transform);
            text += " | " + Raised(() => state.AddMixingTransform(null));
            QuarnEngine.Object.DestroyImmediate(gameObject);
            return text;
        }

        // What gone objects and null arguments raise.
        public static string GoneObjects()
        {
            var gameObject = new GameObject("Cube");
            var animation = gameObject.AddComponent<Animation>();
            var clip = LegacyClip("Walk", 1);
            animation.AddClip(clip, "Walk");
            AnimationState state = animation["Walk"];
            animation.RemoveClip("Walk");
            string text = Raised(() => { float w = state.weight; }) + " | " + Raised(() => state.name = "x");
            text += " | " + Raised(() => animation.AddClip(null, "None")) + " | " + Raised(() => clip.SampleAnimation(null, 0));
            QuarnEngine.Object.DestroyImmediate(gameObject);
            text += " | " + Raised(() => animation.Play("Walk")) + " | " + Raised(() => { bool p = animation.isPlaying; });
            QuarnEngine.Object.DestroyImmediate(clip);
            text += " | " + Raised(() => { float l = clip.length; });
            return text;
        }

        // Sampling a clip onto a GameObject.
        public static string Sampling()
        {
            var gameObject = new GameObject("Cube");
            var clip = LegacyClip("Slide", 2);
            clip.SampleAnimation(gameObject, 1);
            string text = F(gameObject.transform.localPosition.x);
            QuarnEngine.Object.DestroyImmediate(gameObject);
            QuarnEngine.Object.DestroyImmediate(clip);
            return text;
        }

        // The human model in trait order; indices outside the 55 bones answer neutrally.
        public static string HumanTraitCalls()
        {
            return HumanTrait.BoneFromMuscle(6) + " " + HumanTrait.BoneFromMuscle(9) + " " + HumanTrait.BoneFromMuscle(95) + " | " +
                HumanTrait.GetParentBone(9) + " " + HumanTrait.GetParentBone(0) + " " + HumanTrait.GetParentBone(99) + " | " +
                HumanTrait.RequiredBone(54) + " " + HumanTrait.RequiredBone(9) + " " + HumanTrait.RequiredBone(10) + " " + HumanTrait.RequiredBone(-1) + " | " +
                HumanTrait.MuscleFromBone(54, 2) + " " + HumanTrait.MuscleFromBone(55, 2) + " " + HumanTrait.RequiredBoneCount + " | " +
                HumanTrait.MuscleCount + " " + HumanTrait.MuscleName.Length + " " + HumanTrait.MuscleName[75] + " " + HumanTrait.BoneCount + " " +
                HumanTrait.BoneName[54] + " " + HumanTrait.BoneName[9] + " | " + F(HumanTrait.GetMuscleDefaultMin(21)) + " " + F(HumanTrait.GetMuscleDefaultMax(21));
        }

        // An avatar the test made natively, asked through its calls (raising once it is gone).
        public static string AvatarQueries(Avatar avatar)
        {
            return Raised(() => { bool valid = avatar.isValid; }) + " " + Raised(() => { bool human = avatar.isHuman; }) + " " +
                (avatar != null ? avatar.isValid + " " + avatar.isHuman + " " + F((float)Internal(avatar, "GetAxisLength", -1)) + " " +
                    typeof(HumanTrait).GetMethod("HasCollider", BindingFlags.NonPublic | BindingFlags.Static).Invoke(null, new object[] { avatar, 60 })
                                : "gone");
        }

        // A mask the test made natively: whether its first two elements count as active.
        public static string MaskActive(AvatarMask mask)
        {
            return mask.GetTransformActive(0) + " " + mask.GetTransformActive(1);
        }

        // Avatar masks and motions through their calls.
        // A path that cannot be converted, handed to a mask that is gone: the string is
        // converted (and its failure logged) before the mask is looked at.
        public static string GoneMaskWithAnUnconvertiblePath()
        {
            var gone = new AvatarMask();
            QuarnEngine.Object.DestroyImmediate(gone);
            return Raised(() => gone.SetTransformPath(0, "A\uD800"));
        }

        public static string MaskAndMotionCalls()
        {
            var mask = new AvatarMask();
            string text = mask.transformCount + " " + mask.GetHumanoidBodyPartActive(AvatarMaskBodyPart.LeftFootIK) + " " + Internal(mask, "hasFeetIK");
            mask.SetHumanoidBodyPartActive(AvatarMaskBodyPart.LeftFootIK, false);
            mask.SetHumanoidBodyPartActive(AvatarMaskBodyPart.LastBodyPart, true);
            text += " " + mask.GetHumanoidBodyPartActive(AvatarMaskBodyPart.LeftFootIK) + " " + Internal(mask, "hasFeetIK");
            var root = new GameObject("MaskRoot");
            var child = new GameObject("A");
            child.transform.SetParent(root.transform);
            mask.AddTransformPath(root.transform);
            text += " | " + mask.transformCount + " [" + mask.GetTransformPath(0) + "] " + mask.GetTransformPath(1) + " " + mask.GetTransformActive(1);
            mask.SetTransformActive(1, false);
            mask.SetTransformPath(0, "Z");
            text += " " + mask.GetTransformActive(1) + " " + mask.GetTransformPath(0) + " [" + mask.GetTransformPath(5) + "] " + mask.GetTransformActive(5);
            mask.RemoveTransformPath(child.transform, false);
            text += " " + mask.transformCount;
            text += " | " + Raised(() => mask.AddTransformPath(null));
            var gone = new AvatarMask();
            QuarnEngine.Object.DestroyImmediate(gone);
            text += " " + Raised(() => gone.AddTransformPath(null, true)) + " " + Raised(() => { int count = gone.transformCount; });
            var clip = LegacyClip("Moving", 2);
            Motion motion = clip;
            text += " | " + F(motion.averageDuration) + " " + motion.legacy + " " + motion.isLooping + " " + motion.ValidateIfRetargetable(true) + " " +
                motion.isAnimatorMotion;
            QuarnEngine.Object.DestroyImmediate(clip);
            text += " " + motion.ValidateIfRetargetable(false) + " " + motion.isAnimatorMotion + " " + Raised(() => { float d = motion.averageDuration; });
            QuarnEngine.Object.DestroyImmediate(root);
            QuarnEngine.Object.DestroyImmediate(child);
            QuarnEngine.Object.DestroyImmediate(mask);
            return text;
        }

        // A human description of a rig whose transforms are named after the bones they
        // play: every transform a skeleton bone (the root first), every bone-named one a
        // human bone, Hips left out on request.
        static HumanDescription Describe(Transform root, bool withHips)
        {
            var human = new System.Collections.Generic.List<HumanBone>();
            var skeleton = new System.Collections.Generic.List<SkeletonBone>();
            DescribeInto(root, "", withHips, human, skeleton);
            var description = new HumanDescription();
            description.human = human.ToArray();
            description.skeleton = skeleton.ToArray();
            description.upperArmTwist = 0.5f;
            description.lowerArmTwist = 0.5f;
            description.upperLegTwist = 0.5f;
            description.lowerLegTwist = 0.5f;
            description.armStretch = 0.05f;
            description.legStretch = 0.05f;
            return description;
        }

        static void DescribeInto(Transform t, string parent, bool withHips, System.Collections.Generic.List<HumanBone> human,
            System.Collections.Generic.List<SkeletonBone> skeleton)
        {
            var bone = new SkeletonBone();
            bone.name = t.name;
            bone.parentName = parent;
            bone.position = t.localPosition;
            bone.rotation = t.localRotation;
            bone.scale = t.localScale;
            skeleton.Add(bone);
            if (Array.IndexOf(HumanTrait.BoneName, t.name) >= 0 && (withHips || t.name != "Hips"))
            {
                var humanBone = new HumanBone();
                humanBone.boneName = t.name;
                humanBone.humanName = t.name;
                var limit = humanBone.limit;
                limit.useDefaultValues = true;
                humanBone.limit = limit;
                human.Add(humanBone);
            }
            for (int i = 0; i < t.childCount; ++i)
                DescribeInto(t.GetChild(i), t.name, withHips, human, skeleton);
        }

        static string Validity(Avatar avatar)
        {
            return avatar == null ? "null" : avatar.isValid + " " + avatar.isHuman;
        }

        // The builder's two calls on a cube and the test's humanoid: a generic avatar,
        // a humanoid one, one refused for want of Hips, one for an unknown root-motion
        // transform, a new avatar for every call; a missing GameObject raises.
        public static string AvatarBuilderCalls(GameObject robot)
        {
            var cube = new GameObject("Cube");
            Avatar generic = AvatarBuilder.BuildGenericAvatar(cube, "");
            Avatar humanoid = AvatarBuilder.BuildHumanAvatar(robot, Describe(robot.transform, true));
            Avatar noHips = AvatarBuilder.BuildHumanAvatar(robot, Describe(robot.transform, false));
            Avatar noRoot = AvatarBuilder.BuildGenericAvatar(cube, "cube");
            Avatar again = AvatarBuilder.BuildGenericAvatar(cube, null);
            string text = Validity(generic) + " | " + Validity(humanoid) + " | " + Validity(noHips) + " | " + Validity(noRoot) + " | " +
                Validity(again) + " " + (again != generic);
            var gone = new GameObject("Gone");
            QuarnEngine.Object.DestroyImmediate(gone);
            text += " | " + Raised(() => AvatarBuilder.BuildGenericAvatar(null, "")) + " " + Raised(() => AvatarBuilder.BuildHumanAvatar(null, new HumanDescription())) +
                " " + Raised(() => AvatarBuilder.BuildGenericAvatar(gone, ""));
            foreach (Avatar avatar in new[] { generic, humanoid, noHips, noRoot, again })
                QuarnEngine.Object.DestroyImmediate(avatar);
            QuarnEngine.Object.DestroyImmediate(cube);
            return text;
        }

        static float[] PoseArray(HumanPose pose)
        {
            return (float[])pose.muscles.Clone();
        }

        static float Largest(float[] a, float[] b)
        {
            float largest = 0;
            for (int i = 0; i < a.Length; ++i)
                largest = Math.Max(largest, Math.Abs(a[i] - b[i]));
            return largest;
        }

        static bool CallGetPose(HumanPoseHandler handler, float[] muscles)
        {
            MethodInfo get = typeof(HumanPoseHandler).GetMethod("INTERNAL_CALL_Internal_GetHumanPose", BindingFlags.NonPublic | BindingFlags.Static);
            return (bool)get.Invoke(null, new object[] { handler, null, null, muscles });
        }

        static bool CallSetPose(HumanPoseHandler handler, float[] muscles)
        {
            MethodInfo set = typeof(HumanPoseHandler).GetMethod("INTERNAL_CALL_Internal_SetHumanPose", BindingFlags.NonPublic | BindingFlags.Static);
            return (bool)set.Invoke(null, new object[] { handler, Vector3.zero, Quaternion.identity, muscles });
        }

        // A pose handler over the test's humanoid: the rest pose read, written and read
        // again, a bent leg written and read as bent; arrays shorter than 95 refused
        // untouched; nothing after Dispose, nothing for a generic avatar.
        public static string PoseHandlerCalls(GameObject robot)
        {
            Avatar avatar = AvatarBuilder.BuildHumanAvatar(robot, Describe(robot.transform, true));
            var handler = new HumanPoseHandler(avatar, robot.transform);
            var pose = new HumanPose();
            bool read = handler.GetHumanPose(ref pose);
            string text = read + " " + pose.muscles.Length + " " + F(pose.bodyRotation.x * pose.bodyRotation.x + pose.bodyRotation.y * pose.bodyRotation.y +
                pose.bodyRotation.z * pose.bodyRotation.z + pose.bodyRotation.w * pose.bodyRotation.w);
            bool written = handler.SetHumanPose(ref pose);
            var again = new HumanPose();
            handler.GetHumanPose(ref again);
            var bent = new HumanPose();
            bent.bodyPosition = pose.bodyPosition;
            bent.bodyRotation = pose.bodyRotation;
            bent.muscles = PoseArray(pose);
            foreach (int muscle in new[] { 20, 21, 23 })
                bent.muscles[muscle] = 0.3f;
            handler.SetHumanPose(ref bent);
            var readBent = new HumanPose();
            handler.GetHumanPose(ref readBent);
            text += " | " + written + " " + (Largest(PoseArray(pose), PoseArray(again)) <= 1e-4f) + " " + (Largest(PoseArray(pose), PoseArray(readBent)) > 0.1f);

            var shortArray = new float[] { 7, 7, 7 };
            text += " | " + CallGetPose(handler, shortArray) + " " + shortArray[0] + " " + CallSetPose(handler, shortArray) + " " + CallGetPose(handler, null);
            handler.Dispose();
            handler.Dispose();
            var after = new HumanPose();
            text += " | " + handler.GetHumanPose(ref after) + " " + handler.SetHumanPose(ref pose);

            var cube = new GameObject("Cube");
            Avatar generic = AvatarBuilder.BuildGenericAvatar(cube, "");
            var genericHandler = new HumanPoseHandler(generic, cube.transform);
            text += " | " + genericHandler.GetHumanPose(ref after);
            genericHandler.Dispose();
            text += " " + Raised(() => new HumanPoseHandler(null, cube.transform));
            QuarnEngine.Object.DestroyImmediate(generic);
            QuarnEngine.Object.DestroyImmediate(cube);
            QuarnEngine.Object.DestroyImmediate(avatar);
            return text;
        }

        // What the state loggers wrote since the last call.
        public static string TakeStateLog()
        {
            string log = StateLogger.Log;
            StateLogger.Log = "";
            return log;
        }

        // An Animator the test bound natively to a controller of the trigger Go, the int
        // Count and the float Speed, playing state 11 of one layer.
        public static string AnimatorCalls(Animator animator)
        {
            animator.SetFloat("Missing", 1.0f);
            animator.SetFloat("Count", 2.5f);
            animator.SetFloat("Speed", 0.5f);
            animator.SetInteger(Animator.StringToHash("Count"), 3);
            animator.SetTrigger("Go");
            string text = F(animator.GetFloat("Missing")) + " " + F(animator.GetFloat("Count")) + " " + F(animator.GetFloat("Speed")) + " "
                + animator.GetInteger("Count") + " " + animator.GetBool("Go") + " " + animator.IsParameterControlledByCurve("Speed");
            text += " | " + Animator.StringToHash(null) + " " + Animator.StringToHash("") + " " + (Animator.StringToHash("123456789") == unchecked((int)0xCBF43926));
            var names = new System.Text.StringBuilder();
            foreach (AnimatorControllerParameter parameter in animator.parameters)
                names.Append(parameter.name).Append(':').Append(parameter.type).Append(' ');
            text += " | " + animator.parameterCount + " " + names.ToString().Trim();
            text += " | " + animator.layerCount + " " + animator.isInitialized + " " + animator.hasBoundPlayables + " " + F(animator.GetLayerWeight(0)) + " "
                + animator.HasState(0, 11) + " " + animator.HasState(0, 12) + " " + animator.IsInTransition(0) + " " + animator.GetCurrentAnimatorStateInfo(0).fullPathHash;
            AnimatorClipInfo[] clips = animator.GetCurrentAnimatorClipInfo(0);
            text += " | " + clips.Length + " " + (clips.Length > 0 ? F(clips[0].weight) + " " + (clips[0].clip != null ? clips[0].clip.name : "none") : "");
            var list = new System.Collections.Generic.List<AnimatorClipInfo>(4);
            FieldInfo version = list.GetType().GetField("_version", BindingFlags.NonPublic | BindingFlags.Instance);
            FieldInfo items = list.GetType().GetField("_items", BindingFlags.NonPublic | BindingFlags.Instance);
            object before = items.GetValue(list);
            int startVersion = (int)version.GetValue(list);
            animator.GetCurrentAnimatorClipInfo(0, list);
            animator.GetCurrentAnimatorClipInfo(0, list);
            text += " | " + list.Count + " " + ((int)version.GetValue(list) - startVersion) + " " + ReferenceEquals(before, items.GetValue(list));
            text += " " + Raised(() => Internal(animator, "GetAnimatorClipInfoInternal", 0, true, null));
            text += " | " + Internal(animator, "IsControlled", animator.transform) + " " + F(animator.recorderStartTime);
            animator.recorderStartTime = 5.0f;
            text += " " + F(animator.recorderStartTime) + " " + F(animator.playbackTime);
            var none = (StateMachineBehaviour[])Internal(animator, "InternalGetBehavioursByKey", 11, 0, typeof(TurnLogger));
            text += " | " + none.Length + " " + none.GetType().GetElementType().Name + " " + Raised(() => Internal(animator, "InternalGetBehavioursByKey", 11, 0, null));
            text += " | " + System.Runtime.InteropServices.Marshal.SizeOf(typeof(AnimatorTransitionInfo)) + " " + animator.GetAnimatorTransitionInfo(0).fullPathHash;
            text += " | " + (animator.GetBoneTransform(0) == null) + " " + (animator.GetBoneTransform(1000) == null) + " " + (animator.playableGraph.IsValid());
            return text;
        }

        // A controller the test made whose two states play the clip Rest; another clip.
        public static string ControllerCalls(RuntimeAnimatorController controller, AnimationClip other)
        {
            AnimationClip[] clips = controller.animationClips;
            string text = clips.Length + " " + (clips[0] == clips[1]) + " " + clips[0].name;
            var over = new AnimatorOverrideController(controller);
            var nested = new AnimatorOverrideController(over);
            var empty = new AnimatorOverrideController();
            text += " | " + (over.runtimeAnimatorController == controller) + " " + (nested.runtimeAnimatorController == controller) + " "
                + (empty.runtimeAnimatorController == null) + " " + over.overridesCount + " " + empty.overridesCount;
            text += " | " + (Internal(over, "Internal_GetOriginalClip", -1) == null) + " " + (Internal(over, "Internal_GetOriginalClip", over.overridesCount) == null)
                + " " + ((AnimationClip)Internal(over, "Internal_GetOriginalClip", 0)).name;
            over["Missing"] = other;
            text += " | " + over["Rest"].name + " " + (over[clips[0]] == clips[0]) + " " + (over.animationClips[0] == clips[0]);
            over["Rest"] = other;
            text += " " + over["Rest"].name + " " + over[clips[0]].name + " " + over.animationClips[1].name;
            var pairs = new System.Collections.Generic.List<System.Collections.Generic.KeyValuePair<AnimationClip, AnimationClip>>();
            over.GetOverrides(pairs);
            text += " " + pairs.Count + " " + pairs[0].Key.name + ">" + pairs[0].Value.name;
            over[clips[0]] = null;
            text += " " + over["Rest"].name + " " + (over.animationClips[0] == clips[0]);
            empty.runtimeAnimatorController = over;
            text += " | " + (empty.runtimeAnimatorController == null);
            QuarnEngine.Object.DestroyImmediate(nested);
            text += " | " + Raised(() => { int count = nested.overridesCount; }) + " " + Raised(() => { var c = nested.animationClips; });
            return text;
        }

        static object Call(Type type, string name, object[] args)
        {
            try
            {
                return type.GetMethod(name, BindingFlags.NonPublic | BindingFlags.Static).Invoke(null, args);
            }
            catch (TargetInvocationException e)
            {
                return e.InnerException.GetType().FullName;
            }
        }

        // Graphs of the animation playables: outputs counted and found by kind, the
        // graph's time and stage synchronised with an Animator (the stage kept while it
        // plays), a mixer of three inputs, the controller playable's checked calls and
        // an output destroyed only through its own graph.
        // The parameter lists of an Animator and of a controller playable, or what they raise.
        public static string ParameterLists(Animator animator, RuntimeAnimatorController controller)
        {
            var graph = PlayableGraph.Create();
            var playable = QuarnEngine.Animations.AnimatorControllerPlayable.Create(graph, controller);
            string text = Raised(() => GC.KeepAlive(animator.parameters)) + " | " + Raised(() => GC.KeepAlive(playable.GetParameters()));
            graph.Destroy();
            return text;
        }

        public static string PlayableCalls(Animator animator, RuntimeAnimatorController controller, AnimationClip clip)
        {
            Type extensions = typeof(QuarnEngine.Animations.AnimationPlayableOutput).Assembly.GetType("QuarnEngine.Animations.AnimationPlayableGraphExtensions");
            var graph = PlayableGraph.Create();
            var other = PlayableGraph.Create();
            var mixer = QuarnEngine.Animations.AnimationMixerPlayable.Create(graph, 3, true);
            var clipPlayable = QuarnEngine.Animations.AnimationClipPlayable.Create(graph, clip);
            graph.CreateScriptOutput("Script");
            var first = QuarnEngine.Animations.AnimationPlayableOutput.Create(graph, "First", animator);
            QuarnEngine.Animations.AnimationPlayableOutput.Create(graph, "Second", null);
            string text = mixer.GetHandle().GetInputCount() + " " + (clipPlayable.GetAnimationClip() == clip) + " " + (first.GetTarget() == animator);
            text += " | " + graph.GetOutputCount() + " " + Call(extensions, "InternalAnimationOutputCount", new object[] { graph });
            var found = new PlayableOutputHandle();
            object[] past = new object[] { graph, 2, found };
            text += " " + Call(extensions, "InternalGetAnimationOutput", past) + " " + ((PlayableOutputHandle)past[2]).IsValid();
            object[] at = new object[] { graph, 1, found };
            text += " " + Call(extensions, "InternalGetAnimationOutput", at) + " " + ((PlayableOutputHandle)at[2]).IsValid();

            animator.updateMode = AnimatorUpdateMode.UnscaledTime;
            Call(extensions, "InternalSyncUpdateAndTimeMode", new object[] { graph, animator });
            text += " | " + (int)graph.GetTimeUpdateMode();
            animator.updateMode = AnimatorUpdateMode.AnimatePhysics;
            graph.Play();
            Call(extensions, "InternalSyncUpdateAndTimeMode", new object[] { graph, animator });
            text += " " + (int)graph.GetTimeUpdateMode();
            animator.updateMode = AnimatorUpdateMode.Normal;

            var playable = QuarnEngine.Animations.AnimatorControllerPlayable.Create(graph, controller);
            text += " | " + (playable.GetAnimatorController() == controller) + " " + F(playable.GetLayerWeight(0)) + " " + F(playable.GetLayerWeight(3))
                + " " + F(playable.GetFloat("Missing")) + " " + F(playable.GetFloat(7)) + " " + playable.GetParameterCount() + " " + playable.GetParameters().Length;
            var gone = QuarnEngine.Animations.AnimatorControllerPlayable.Create(graph, controller);
            graph.DestroyPlayable(gone.GetHandle());
            text += " | " + Raised(() => gone.GetLayerWeight(0)) + " " + Raised(() => gone.SetFloat("Speed", 1.0f)) + " " + Raised(() => gone.GetFloat(7));

            text += " | " + Call(extensions, "InternalDestroyOutput", new object[] { new PlayableGraph(), first.GetHandle() });
            Call(extensions, "InternalDestroyOutput", new object[] { other, first.GetHandle() });
            text += " " + first.GetHandle().IsValid() + " " + graph.GetOutputCount();
            Call(extensions, "InternalDestroyOutput", new object[] { graph, first.GetHandle() });
            text += " " + first.GetHandle().IsValid() + " " + graph.GetOutputCount();
            other.Destroy();
            graph.Destroy();
            return text;
        }

        // Two Animators of the same controller: Play and CrossFade with no duration and
        // no transition time jump alike.
        public static string PlayAndCrossFade(Animator played, Animator faded)
        {
            played.Play(11, 0, 0.25f);
            faded.CrossFade(11, 0.0f, 0, 0.25f, 0.0f);
            played.Update(0.0f);
            faded.Update(0.0f);
            AnimatorStateInfo a = played.GetCurrentAnimatorStateInfo(0);
            AnimatorStateInfo b = faded.GetCurrentAnimatorStateInfo(0);
            return F(a.normalizedTime) + " " + F(b.normalizedTime) + " " + played.IsInTransition(0) + " " + faded.IsInTransition(0) + " "
                + (a.fullPathHash == b.fullPathHash);
        }

        // A null GameObject raises; one without an avatar is left as it is.
        public static string UtilityCalls()
        {
            var plain = new GameObject("Plain");
            var child = new GameObject("Child");
            child.transform.parent = plain.transform;
            plain.AddComponent<Animator>();
            AnimatorUtility.OptimizeTransformHierarchy(plain, new string[] { "Child" });
            AnimatorUtility.OptimizeTransformHierarchy(plain, null);
            AnimatorUtility.DeoptimizeTransformHierarchy(plain);
            return Raised(() => AnimatorUtility.OptimizeTransformHierarchy(null, new string[] { "x" })) + " "
                + Raised(() => AnimatorUtility.DeoptimizeTransformHierarchy(null)) + " " + (child.transform.parent == plain.transform) + " "
                + plain.GetComponent<Animator>().hasTransformHierarchy;
        }

        // Each call of a gone Animator raises.
        public static string GoneAnimator(Animator animator)
        {
            return Raised(() => { float speed = animator.speed; }) + " " + Raised(() => animator.SetFloat("Speed", 1.0f)) + " "
                + Raised(() => animator.GetCurrentAnimatorStateInfo(0)) + " " + Raised(() => { var graph = animator.playableGraph; }) + " "
                + Raised(() => animator.Play(11, 0, 0.0f));
        }

        public static string InternalCallNames()
        {
            var names = new System.Text.StringBuilder();
            const BindingFlags all = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance | BindingFlags.DeclaredOnly;
            foreach (Type type in typeof(Animation).Assembly.GetTypes())
                foreach (MethodInfo method in type.GetMethods(all))
                    if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
                        names.Append(type.FullName.Replace('+', '/')).Append("::").Append(method.Name).Append('\n');
            return names.ToString();
        }
    }
}

namespace QuarnTests
{
    // Fields an animation clip drives: a float, a nested structure's float, a double and
    // a bool bind; ints do not.
    public class FieldTarget
    {
        public struct Inner
        {
            public float gain;
            public int count;
        }
        public float gain;
        public Inner inner;
        public int count;
        public double level;
        public bool on;

        public string Read()
        {
            return gain.ToString("0.00", System.Globalization.CultureInfo.InvariantCulture) + " "
                + inner.gain.ToString("0.00", System.Globalization.CultureInfo.InvariantCulture) + " " + inner.count + " " + count + " "
                + level.ToString("0.00", System.Globalization.CultureInfo.InvariantCulture) + " " + on;
        }
    }
}

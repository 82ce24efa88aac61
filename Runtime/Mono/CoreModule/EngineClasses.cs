// The classes of the core module that native code reaches by fixed index or calls by
// name and that have no internal calls of their own.
using System;
using System.Collections;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    public class AssemblyIsEditorAssembly
    {
    }
    public class AttributeHelperEngine
    {
        public static void CheckIsEditorScript() {}
#if QUARN_TEST_HOOKS
        // The tests' rule: a class whose name begins with "Early" runs at -100.
        public static int GetDefaultExecutionOrderFor(Type klass)
        {
            return klass.Name.StartsWith("Early") ? -100 : 0;
        }
        // The tests' rule: the nearest class of the ancestry whose name begins with "Single"
        // is allowed once per GameObject.
        public static Type GetParentTypeDisallowingMultipleInclusion(Type klass)
        {
            for (Type each = klass; each != null; each = each.BaseType)
                if (each.Name.StartsWith("Single"))
                    return each;
            return null;
        }
        // The tests' rule: a class whose name ends in "Probe" requires a Component.
        // And a class named after another with "Needer" appended requires that one: a class
        // of its own namespace, else an engine class.
        public static Type[] GetRequiredComponents(Type klass)
        {
            if (klass.Name.EndsWith("Probe"))
                return new Type[] { typeof(Component) };
            if (!klass.Name.EndsWith("Needer"))
                return null;
            string name = klass.Name.Substring(0, klass.Name.Length - 6);
            return new Type[] { klass.Assembly.GetType(klass.Namespace + "." + name) ?? typeof(Component).Assembly.GetType("QuarnEngine." + name) };
        }
#else
        public static int GetDefaultExecutionOrderFor(Type klass) { return 0; }
        public static Type GetParentTypeDisallowingMultipleInclusion(Type klass) { return null; }
        public static Type[] GetRequiredComponents(Type klass) { return null; }
#endif
    }
    // The engine calls these with the camera it culls or renders.
    public partial class Camera : Behaviour
    {
        public static void FireOnPostRender(Camera camera) { Record("PostRender", camera); }
        public static void FireOnPreCull(Camera camera) { Record("PreCull", camera); }
        public static void FireOnPreRender(Camera camera) { Record("PreRender", camera); }
#if QUARN_TEST_HOOKS
        static string s_Events = "";
        static void Record(string what, Camera camera) { s_Events += what + ((object)camera != null ? " camera;" : " none;"); }
        public static string TakeEvents() { string events = s_Events; s_Events = ""; return events; }
#else
        static void Record(string what, Camera camera) {}
#endif
    }
    public class ContextMenu
    {
    }
    public class FailedToLoadScriptObject
    {
    }
    public class PreferBinarySerialization
    {
    }
    // The mouse messages of scripts: each frame the object under the mouse, one found in
    // the 3D scene and one in the 2D scene, and the one button 0 went down on.
    public class SendMouseEvents
    {
        const int kSlots = 2;
        static readonly GameObject[] s_Under = new GameObject[kSlots];
        static readonly GameObject[] s_LastUnder = new GameObject[kSlots];
        static readonly GameObject[] s_Pressed = new GameObject[kSlots];
        static Camera[] s_Cameras;
        static bool s_MouseUsedByGUI;

        // The GUI used the mouse this frame: the next pass sees nothing under it.
        public static void SetMouseMoved()
        {
            s_MouseUsedByGUI = true;
        }

        // Render texture cameras are not asked while skipRTCameras is non-zero.
        public static void DoSendMouseEvents(int skipRTCameras)
        {
            for (int slot = 0; slot < kSlots; ++slot)
                s_Under[slot] = null;
            if (!s_MouseUsedByGUI)
                FindObjectsUnderMouse(Input.mousePosition, skipRTCameras != 0);
            s_MouseUsedByGUI = false;

            bool pressed = Input.GetMouseButtonDown(0);
            bool held = Input.GetMouseButton(0);
            for (int slot = 0; slot < kSlots; ++slot)
                SendEvents(slot, pressed, held);
        }

        static void FindObjectsUnderMouse(Vector3 mouse, bool skipRTCameras)
        {
            int count = Camera.allCamerasCount;
            if (s_Cameras == null || s_Cameras.Length < count)
                s_Cameras = new Camera[count];
            count = Camera.GetAllCameras(s_Cameras);
            SortByDepthHighestFirst(s_Cameras, count);
            for (int i = 0; i < count && (s_Under[0] == null || s_Under[1] == null); ++i)
            {
                Camera camera = s_Cameras[i];
                if (camera == null || (skipRTCameras && camera.targetTexture != null))
                    continue;
                Rect rect = camera.pixelRect;
                if (mouse.x < rect.x || mouse.x >= rect.x + rect.width || mouse.y < rect.y || mouse.y >= rect.y + rect.height)
                    continue;
                Ray ray = camera.ScreenPointToRay(mouse);
                float distance = camera.farClipPlane - camera.nearClipPlane;
                if (s_Under[0] == null)
                    s_Under[0] = Camera.RaycastTry(camera, ray, distance);
                if (s_Under[1] == null)
                    s_Under[1] = Camera.RaycastTry2D(camera, ray, distance);
            }
            for (int i = 0; i < s_Cameras.Length; ++i)
                s_Cameras[i] = null;
        }

        // Cameras of equal depth keep the order they were given in.
        static void SortByDepthHighestFirst(Camera[] cameras, int count)
        {
            for (int i = 1; i < count; ++i)
            {
                Camera moved = cameras[i];
                float depth = moved != null ? moved.depth : float.NegativeInfinity;
                int j = i - 1;
                for (; j >= 0 && (cameras[j] != null ? cameras[j].depth : float.NegativeInfinity) < depth; --j)
                    cameras[j + 1] = cameras[j];
                cameras[j + 1] = moved;
            }
        }

        static void SendEvents(int slot, bool pressed, bool held)
        {
            GameObject under = s_Under[slot];
            GameObject down = s_Pressed[slot];
            if (pressed)
            {
                if (under != null)
                {
                    s_Pressed[slot] = under;
                    Send(under, "OnMouseDown");
                }
            }
            else if (!object.ReferenceEquals(down, null))
            {
                if (!held)
                {
                    if (object.ReferenceEquals(under, down))
                        Send(down, "OnMouseUpAsButton");
                    Send(down, "OnMouseUp");
                    s_Pressed[slot] = null;
                }
                else
                {
                    Send(down, "OnMouseDrag");
                }
            }

            GameObject last = s_LastUnder[slot];
            if (object.ReferenceEquals(under, last))
            {
                Send(under, "OnMouseOver");
            }
            else
            {
                Send(last, "OnMouseExit");
                Send(under, "OnMouseEnter");
                Send(under, "OnMouseOver");
            }
            s_LastUnder[slot] = under;
            s_Under[slot] = null;
        }

        // Nothing for no object or a destroyed one.
        static void Send(GameObject target, string message)
        {
            if (target != null)
                target.SendMessage(message, null, SendMessageOptions.DontRequireReceiver);
        }
    }
    [AttributeUsage(AttributeTargets.Field)]
    public class SerializeField : Attribute
    {
    }
    // Every instance field of a class carrying it is stored, private ones included.
    [AttributeUsage(AttributeTargets.Class)]
    public class SerializePrivateVariables : Attribute
    {
    }
    public class SetupCoroutine
    {
        public static object InvokeMember(object behaviour, string name, object variable)
        {
            object[] args = variable != null ? new object[] { variable } : null;
            return behaviour.GetType().InvokeMember(name,
                BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.InvokeMethod, null, behaviour, args, null, null, null);
        }
        public static void InvokeMoveNext(IEnumerator enumerator, IntPtr returnValueAddress)
        {
            Marshal.WriteByte(returnValueAddress, enumerator.MoveNext() ? (byte)1 : (byte)0);
        }
    }
    public sealed class WaitForEndOfFrame : YieldInstruction
    {
    }
    public sealed class WaitForFixedUpdate : YieldInstruction
    {
    }
    public sealed class WaitForSeconds : YieldInstruction
    {
        internal float m_Seconds;
        public WaitForSeconds(float seconds) { m_Seconds = seconds; }
    }
}

namespace QuarnEngine.CSSLayout
{
    public class Native
    {
        // The engine asks for a measured node's content size: the width and height go
        // to the two floats at result.
        public static void CSSNodeMeasureInvoke(IntPtr node, float width, int widthMode, float height, int heightMode, IntPtr result)
        {
#if QUARN_TEST_HOOKS
            s_Measured += node.ToInt64() + ";";
            unsafe
            {
                float* size = (float*)result;
                size[0] = width / 2 + widthMode;
                size[1] = height / 2 + heightMode;
            }
#endif
        }
#if QUARN_TEST_HOOKS
        static string s_Measured = "";
        public static string TakeMeasured() { string measured = s_Measured; s_Measured = ""; return measured; }
#endif
    }
}

namespace QuarnEngine.Collections
{
    public class DeallocateOnJobCompletionAttribute
    {
    }
    public class NativeContainerAttribute
    {
    }
    public class NativeContainerIsAtomicWriteOnlyAttribute
    {
    }
    public class NativeContainerSupportsDeallocateOnJobCompletionAttribute
    {
    }
    public class NativeContainerSupportsMinMaxWriteRestrictionAttribute
    {
    }
    public class NativeDisableParallelForRestrictionAttribute
    {
    }
    public class NativeFixedLengthAttribute
    {
    }
    public class NativeMatchesParallelForLengthAttribute
    {
    }
    public class ReadOnlyAttribute
    {
    }
    public class WriteOnlyAttribute
    {
    }
}

namespace QuarnEngine.Experimental.Rendering
{
    // What a render pipeline asset makes: the pipeline that renders the cameras.
    public interface IRenderPipeline : IDisposable
    {
        bool disposed { get; }
        void Render(ScriptableRenderContext renderContext, Camera[] cameras);
    }

    // A project's render pipeline asset (the graphics settings name it).
    public interface IRenderPipelineAsset
    {
        void DestroyCreatedInstances();
        IRenderPipeline CreatePipeline();
    }

    // The player's entry to the project's pipeline: the asset's pipeline, made once per
    // asset, renders the cameras of a frame with the player's render context.
    public class RenderPipelineManager
    {
        static IRenderPipelineAsset s_CurrentPipelineAsset;

        public static IRenderPipeline currentPipeline { get; private set; }

        public static void CleanupRenderPipeline()
        {
            if (s_CurrentPipelineAsset != null)
                s_CurrentPipelineAsset.DestroyCreatedInstances();
            s_CurrentPipelineAsset = null;
            currentPipeline = null;
        }

        static void DoRenderLoop_Internal(object pipe, Camera[] cameras, IntPtr loopPtr)
        {
            if (!PrepareRenderPipeline(pipe as IRenderPipelineAsset))
                return;
            ScriptableRenderContext loop = new ScriptableRenderContext(loopPtr);
            currentPipeline.Render(loop, cameras);
        }

        static bool PrepareRenderPipeline(IRenderPipelineAsset pipe)
        {
            if (s_CurrentPipelineAsset != pipe)
            {
                if (s_CurrentPipelineAsset != null)
                    CleanupRenderPipeline();
                s_CurrentPipelineAsset = pipe;
            }
            if (s_CurrentPipelineAsset != null && (currentPipeline == null || currentPipeline.disposed))
                currentPipeline = s_CurrentPipelineAsset.CreatePipeline();
            return currentPipeline != null;
        }
    }
}

namespace QuarnEngine.Networking.PlayerConnection
{
    public class PlayerConnection
    {
        public static void ConnectedCallbackInternal() {}
        public static void DisconnectedCallback() {}
        public static void MessageCallbackInternal() {}
    }
}

namespace QuarnEngine.Playables
{
    // A script object that builds playables in a graph: a director plays one.
    public abstract class PlayableAsset : QuarnEngine.ZuvuvezuvoVoviza
    {
        public abstract Playable CreatePlayable(PlayableGraph graph, QuarnEngine.GameObject owner);
        // How long the playables it builds last; infinite unless the asset says.
        public virtual double duration { get { return double.PositiveInfinity; } }

        // The native side asks these for a director.
        internal static PlayableHandle Internal_CreatePlayable(PlayableAsset asset, PlayableGraph graph, QuarnEngine.GameObject owner)
        {
            return asset == null ? PlayableHandle.Null : asset.CreatePlayable(graph, owner).GetHandle();
        }
        internal static double Internal_GetPlayableAssetDuration(PlayableAsset asset)
        {
            return asset == null ? double.PositiveInfinity : asset.duration;
        }
    }
    public class PlayableOutput
    {
    }
    public class ScriptPlayableOutput
    {
    }
}

namespace QuarnEngine.Profiling
{
    // Its Begin and End methods are left out of the method samples. This player has no
    // script-facing profiler: the queries answer false or 0 and the switches log.
    public sealed partial class Profiler
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AddFramesFromFile(string file);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BeginThreadProfiling(string threadGroupName, string threadName);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void EndThreadProfiling();
        public static void BeginSample(string name, QuarnEngine.Object targetObject) { BeginSampleOnly(name, targetObject); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void BeginSampleOnly(string name, QuarnEngine.Object targetObject);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BeginSample(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void EndSample();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern long GetRuntimeMemorySizeLong(QuarnEngine.Object o);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern long GetMonoHeapSizeLong();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern long GetMonoUsedSizeLong();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool SetTempAllocatorRequestedSize(uint size);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern uint GetTempAllocatorSize();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern long GetTotalAllocatedMemoryLong();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern long GetTotalReservedMemoryLong();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern long GetTotalUnusedReservedMemoryLong();
        public static void Flush() {}
    }

    // Named points of the frame's samples; this player makes none.
    public partial class Sampler
    {
        internal IntPtr m_Ptr;
        public Recorder GetRecorder() { return GetRecorderInternal(); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern Recorder GetRecorderInternal();
        public static Sampler Get(string name) { GetSamplerInternal(name); return null; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern IntPtr GetSamplerInternal(string name);
        public static int GetNames(System.Collections.Generic.List<string> names) { return GetSamplerNamesInternal(names); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetSamplerNamesInternal(object names);
    }

    public sealed class CustomSampler : Sampler
    {
        public static CustomSampler Create(string name) { CreateInternal(name); return null; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern IntPtr CreateInternal(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Begin();
        public void Begin(QuarnEngine.Object targetObject) { BeginWithObject(targetObject); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void BeginWithObject(QuarnEngine.Object targetObject);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void End();
    }

    public sealed partial class Recorder
    {
        internal IntPtr m_Ptr;
        ~Recorder() { DisposeNative(); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void DisposeNative();
        public extern bool enabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }
}


namespace QuarnEngine.Serialization
{
    public class FormerlySerializedAsAttribute
    {
    }
}


namespace QuarnEngine.Windows.Speech
{
    public class DictationRecognizer
    {
        public static void DictationRecognizer_InvokeCompletedEvent() {}
        public static void DictationRecognizer_InvokeErrorEvent() {}
        public static void DictationRecognizer_InvokeHypothesisGeneratedEvent() {}
        public static void DictationRecognizer_InvokeResultGeneratedEvent() {}
    }
    public class PhraseRecognitionSystem
    {
        public static void PhraseRecognitionSystem_InvokeErrorEvent() {}
        public static void PhraseRecognitionSystem_InvokeStatusChangedEvent() {}
    }
    public class PhraseRecognizer
    {
        public static void InvokePhraseRecognizedEvent() {}
        public static void MarshalSemanticMeaning() {}
    }
}

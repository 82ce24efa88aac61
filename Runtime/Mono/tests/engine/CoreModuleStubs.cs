// The engine's core module as the tests need it: the classes native code
// reaches by fixed index, each a stub, and the few with behaviour the tests read.
using System;
using System.Collections;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    public class AnimationCurve
    {
    }
    public class Application
    {
        public static void CallLogCallback() {}
        public static void CallLowMemory() {}
#if FRAME_COUNTS
        public static void InvokeOnBeforeRender() { FrameCounts.CountFrame(); }
#else
        public static void InvokeOnBeforeRender() {}
#endif
    }
    public class AssemblyIsEditorAssembly
    {
    }
    public class AssetBundleCreateRequest
    {
    }
    public class AssetBundleRequest
    {
    }
    public class AsyncOperation : YieldInstruction
    {
        internal IntPtr m_Ptr;
        public static int Completed;
        internal void InvokeCompletionEvent() { ++Completed; }
        public static int GetCompleted() { return Completed; }
    }
    public class AttributeHelperEngine
    {
        public static void CheckIsEditorScript() {}
        public static void GetDefaultExecutionOrderFor() {}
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
    }
    public class Camera
    {
        public static void FireOnPostRender() {}
        public static void FireOnPreCull() {}
        public static void FireOnPreRender() {}
    }
    public class ContextMenu
    {
    }
    public class CullingGroup
    {
        public static void SendEvents() {}
    }
    public class Display
    {
        public static void FireDisplaysUpdated() {}
        // The display indices the native side last handed over.
        public static int[] Listed;
        public static void RecreateDisplayList(int[] displays) { Listed = displays; }
        public static int ListedCount() { return Listed != null ? Listed.Length : -1; }
        public static int ListedAt(int i) { return Listed[i]; }

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void GetSystemExtImpl(int display, out int width, out int height);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void GetRenderingExtImpl(int display, out int width, out int height);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void GetRenderingBuffersImpl(int display, out IntPtr color, out IntPtr depth);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void SetRenderingResolutionImpl(int display, int width, int height);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void ActivateDisplayImpl(int display, int width, int height, int refreshRate);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool SetParamsImpl(int display, int width, int height, int x, int y);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int RelativeMouseAtImpl(int x, int y, out int rx, out int ry);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool GetActiveImp(int display);

        // What the calls give, as one text for the tests: "width x height" of the
        // system and rendering sizes (-1 where nothing was written), the buffers, the
        // active flag and, after an activation, the active flag again.
        public static string Describe(int display)
        {
            int w = -1, h = -1, rw = -1, rh = -1;
            GetSystemExtImpl(display, out w, out h);
            GetRenderingExtImpl(display, out rw, out rh);
            IntPtr color = new IntPtr(7), depth = new IntPtr(7);
            GetRenderingBuffersImpl(display, out color, out depth);
            SetRenderingResolutionImpl(display, 1, 1);
            bool active = GetActiveImp(display);
            ActivateDisplayImpl(display, 0, 0, 0);
            return w + "x" + h + " " + rw + "x" + rh + " " + color.ToInt64() + "," + depth.ToInt64() + " " + active + " " + GetActiveImp(display);
        }
        public static string DescribeMouse(int x, int y)
        {
            int rx = -1, ry = -1;
            int display = RelativeMouseAtImpl(x, y, out rx, out ry);
            return display + " " + rx + "," + ry + " " + SetParamsImpl(0, 1, 1, 0, 0);
        }
    }
    public class FailedToLoadScriptObject
    {
    }
    public class Gradient
    {
    }
    public class Keyframe
    {
    }
    public class ManagedStreamHelpers
    {
        public static void ManagedStreamLength() {}
        public static void ManagedStreamRead() {}
        public static void ManagedStreamSeek() {}
    }
    public class PreferBinarySerialization
    {
    }
    public class RectTransform : Component
    {
        public static int DrivenCount;
        public static RectTransform LastDriven;
        public static void SendReapplyDrivenProperties(RectTransform driven) { ++DrivenCount; LastDriven = driven; }
        public static int GetDrivenCount() { return DrivenCount; }
        public static bool WasLastDriven(RectTransform driven) { return (object)LastDriven == (object)driven; }
    }
    public class ResourceRequest
    {
    }
    public class SendMouseEvents
    {
        public static void DoSendMouseEvents() {}
        public static void SetMouseMoved() {}
    }
    public class SerializeField
    {
    }
    public class SerializePrivateVariables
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
    public class ZuvuvezuvoVoviza : Object
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern ZuvuvezuvoVoviza CreateInstance(string className);
        public static ZuvuvezuvoVoviza CreateInstance(Type type) { return CreateInstanceFromType(type); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern ZuvuvezuvoVoviza CreateInstanceFromType(Type type);
    }
}

namespace QuarnEngine.CSSLayout
{
    public class Native
    {
        public static void CSSNodeMeasureInvoke() {}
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

namespace QuarnEngine.Experimental.Playables
{
    public class CameraPlayable
    {
    }
    public class MaterialEffectPlayable
    {
    }
    public class TextureMixerPlayable
    {
    }
    public class TexturePlayableOutput
    {
    }
}

namespace QuarnEngine.Experimental.Rendering
{
    public class RenderPipelineManager
    {
        public static void CleanupRenderPipeline() {}
        public static void DoRenderLoop_Internal() {}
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
    public class Playable
    {
    }
    public class PlayableAsset
    {
        public static void Internal_CreatePlayable() {}
        public static void Internal_GetPlayableAssetDuration() {}
    }
    public class PlayableBehaviour
    {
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
    // Its Begin and End methods are left out of the method samples.
    public sealed class Profiler
    {
        public static void BeginSample(string name) {}
        public static void EndSample() {}
        public static void Flush() {}
    }
}

namespace QuarnEngine.SceneManagement
{
    public struct Scene
    {
        int m_Handle;
        public int handle { get { return m_Handle; } }
    }
    public enum LoadSceneMode { Single = 0, Additive = 1 }
    public class SceneManager
    {
        // What the engine reported, one "event handles;" entry per call, for the tests.
        static string s_Events = "";
        public static string TakeEvents()
        {
            string events = s_Events;
            s_Events = "";
            return events;
        }
        static void Internal_ActiveSceneChanged(Scene previous, Scene next) { s_Events += "active " + previous.handle + " " + next.handle + ";"; }
        static void Internal_SceneLoaded(Scene scene, LoadSceneMode mode) { s_Events += "loaded " + scene.handle + " " + (int)mode + ";"; }
        static void Internal_SceneUnloaded(Scene scene) { s_Events += "unloaded " + scene.handle + ";"; }
    }
}

namespace QuarnEngine.Serialization
{
    public class FormerlySerializedAsAttribute
    {
    }
}

namespace QuarnEngine.U2D
{
    public class SpriteAtlasManager
    {
        public static void RequestAtlas() {}
        public static void PostRegisteredAtlas() {}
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

// The classes of the core module with behaviour: the object hierarchy, the engine's
// initialiser and the calls a reload makes, each counting or recording its call.
using System;
using System.Collections;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public class Object
    {
        internal IntPtr m_CachedPtr;

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Destroy(Object obj, float t);
        public static void Destroy(Object obj) { Destroy(obj, 0.0f); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Object[] FindObjectsOfType(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern int GetInstanceID();
    }

    public class GameObject : Object
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void SendMessage(string methodName, object value, SendMessageOptions options);
        public void SendMessage(string methodName, object value) { SendMessage(methodName, value, SendMessageOptions.RequireReceiver); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Component GetComponent(Type type);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Component GetComponentByName(string type);
    }

    public enum SendMessageOptions
    {
        RequireReceiver = 0,
        DontRequireReceiver = 1,
    }

    public class Component : Object
    {
        public extern GameObject gameObject
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }
        public Component GetComponent(Type type) { return gameObject.GetComponent(type); }
    }
    public class Transform : Component {}
    public class Behaviour : Component {}
    public class AudioBehaviour : Behaviour {}
    public class MonoBehaviour : Behaviour
    {
        public Coroutine StartCoroutine(IEnumerator routine) { return StartCoroutine_Auto_Internal(routine); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern Coroutine StartCoroutine_Auto_Internal(IEnumerator routine);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void StopCoroutine(string methodName);
        public void StopCoroutine(IEnumerator routine) { StopCoroutineViaEnumerator_Auto(routine); }
        public void StopCoroutine(Coroutine routine) { StopCoroutine_Auto(routine); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void StopCoroutineViaEnumerator_Auto(IEnumerator routine);
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void StopCoroutine_Auto(Coroutine routine);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void StopAllCoroutines();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void Invoke(string methodName, float time);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void InvokeRepeating(string methodName, float time, float repeatRate);
        public void CancelInvoke() { Internal_CancelInvokeAll(); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void CancelInvoke(string methodName);
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void Internal_CancelInvokeAll();
        public bool IsInvoking() { return Internal_IsInvokingAll(); }
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool IsInvoking(string methodName);
        [MethodImpl(MethodImplOptions.InternalCall)]
        extern bool Internal_IsInvokingAll();
    }
    public class YieldInstruction {}
    // Points at the native record of a running coroutine.
    public sealed class Coroutine : YieldInstruction
    {
        internal IntPtr m_Ptr;
        private Coroutine() {}
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void ReleaseCoroutine(IntPtr ptr);
        // What the finalizer does, called by the tests at a moment they choose.
        public void GiveUp() { ReleaseCoroutine(m_Ptr); m_Ptr = IntPtr.Zero; }
    }

    public interface ISerializationCallbackReceiver
    {
        void OnAfterDeserialize();
        void OnBeforeSerialize();
    }

    public class QuarnException : Exception
    {
        public QuarnException() {}
        public QuarnException(string message) : base(message) {}
    }

    public static class ClassLibraryInitializer
    {
        public static int InitCount;
        public static void Init() { ++InitCount; }
        public static int GetInitCount() { return InitCount; }
    }

    public static class StackTraceUtility
    {
        public static string ProjectFolder = "";
        public static void SetProjectFolder(string folder) { ProjectFolder = folder; }
        public static string GetProjectFolder() { return ProjectFolder; }
        public static string ExtractStackTrace() { return ""; }

        // Drops the frames of the engine's own logging and of the core library.
        public static string PostprocessStacktrace(string trace, bool strip)
        {
            if (trace == null)
                return "";
            var kept = new System.Text.StringBuilder();
            foreach (string line in trace.Split('\n'))
            {
                if (line.Length == 0 || (strip && (line.StartsWith("QuarnEngine.Debug") || line.StartsWith("System."))))
                    continue;
                kept.Append(line).Append('\n');
            }
            return kept.ToString();
        }

        // "Class: Message" of the exception and its stack trace, one "Class:Method (...)"
        // line per frame with " (at file:line)" where the runtime knows it; inner
        // exceptions follow as "Rethrow as" blocks.
        public static void ExtractStringFromExceptionInternal(object exceptionObject, out string message, out string stackTrace)
        {
            var exception = exceptionObject as Exception;
            if (exception == null)
                throw new ArgumentException("ExtractStringFromExceptionInternal called with an exception that was not of type System.Exception");
            var trace = new System.Text.StringBuilder();
            message = Describe(exception);
            for (Exception current = exception; current != null; current = current.InnerException)
            {
                if (current != exception)
                    trace.Append("Inner exception: ").Append(Describe(current)).Append('\n');
                AppendFrames(trace, current.StackTrace);
            }
            stackTrace = trace.ToString();
        }

        static string Describe(Exception exception)
        {
            string text = exception.Message;
            return string.IsNullOrEmpty(text) ? exception.GetType().Name : exception.GetType().Name + ": " + text;
        }

        // The runtime's "  at A.B.C (args) [0x0] in file:line" lines become "A.B:C (args) (at file:line)";
        // other lines are kept as they are.
        static void AppendFrames(System.Text.StringBuilder trace, string frames)
        {
            if (frames == null)
                return;
            foreach (string raw in frames.Split('\n'))
            {
                string line = raw.TrimEnd('\r');
                if (line.Length == 0)
                    continue;
                if (!line.StartsWith("  at "))
                {
                    trace.Append(line).Append('\n');
                    continue;
                }
                line = line.Substring(5);
                string location = null;
                int offset = line.IndexOf(" [0x");
                if (offset >= 0)
                {
                    int inPart = line.IndexOf("] in ", offset);
                    if (inPart >= 0 && !line.Substring(inPart + 5).StartsWith("<"))
                        location = line.Substring(inPart + 5);
                    line = line.Substring(0, offset);
                }
                int arguments = line.IndexOf(" (");
                string name = arguments >= 0 ? line.Substring(0, arguments) : line;
                int dot = name.LastIndexOf('.');
                if (dot > 0)
                    line = name.Substring(0, dot) + ":" + name.Substring(dot + 1) + (arguments >= 0 ? line.Substring(arguments) : "");
                trace.Append(line);
                if (location != null)
                    trace.Append(" (at ").Append(location).Append(")");
                trace.Append('\n');
            }
        }
    }

    public static class QuarnSynchronizationContext
    {
        public static int InitializeCount;
        public static void InitializeSynchronizationContext() { ++InitializeCount; }
#if FRAME_COUNTS
        public static void ExecuteTasks() { FrameCounts.CountFixedStep(); }
#else
        public static void ExecuteTasks() {}
#endif
        public static int GetInitializeCount() { return InitializeCount; }
    }

    // Nested classes for the lookup of "Outer/Inner/Innermost".
    public class Outer
    {
        public class Inner
        {
            public class Innermost {}
        }
    }
}

namespace QuarnEngine.Playables.Audio
{
    // Found only in the fourth of the engine's namespaces.
    public class AudioOnlyThing : QuarnEngine.Object {}
}

namespace QuarnEngine
{
    public class Texture : Object {}
    public class RenderTexture : Texture {}
}

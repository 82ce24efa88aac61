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
    }

    public class Component : Object {}
    public class Behaviour : Component {}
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
        public static string PostprocessStacktrace(string trace, bool strip) { return trace; }
        public static void ExtractStringFromExceptionInternal(object exception, out string message, out string trace)
        {
            message = exception.ToString();
            trace = "";
        }
    }

    public static class QuarnSynchronizationContext
    {
        public static int InitializeCount;
        public static void InitializeSynchronizationContext() { ++InitializeCount; }
        public static void ExecuteTasks() {}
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

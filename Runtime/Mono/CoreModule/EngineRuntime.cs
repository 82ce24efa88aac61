// The engine's own managed hooks that native code calls by name: the class library's
// initialiser, the stack-trace text of exceptions and logs, the synchronization
// context. Test builds (QUARN_TEST_HOOKS) also count the calls.
using System;
using System.Collections;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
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
#if QUARN_TEST_HOOKS
        public static int GetInitCount() { return InitCount; }
#endif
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
#if QUARN_TEST_HOOKS
        public static int GetInitializeCount() { return InitializeCount; }
#endif
    }

#if QUARN_TEST_HOOKS
    // Nested classes for the lookup of "Outer/Inner/Innermost".
    public class Outer
    {
        public class Inner
        {
            public class Innermost {}
        }
    }
#endif
}

#if QUARN_TEST_HOOKS
namespace QuarnEngine.Playables.Audio
{
    // Found only in the fourth of the engine's namespaces.
    public class AudioOnlyThing : QuarnEngine.Object {}
}
#endif

namespace QuarnEngine
{
    public partial class Texture : Object {}
    public partial class RenderTexture : Texture {}
    public partial class Texture2D : Texture {}
    public partial class Cubemap : Texture {}
}

// The player's process-level services: application state, the game clock, logging,
// the scripting random-number generator and the player preferences.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    public enum RuntimePlatform
    {
        LinuxPlayer = 13,
    }

    public enum LogType
    {
        Error = 0,
        Assert = 1,
        Warning = 2,
        Log = 3,
        Exception = 4,
    }

    public enum StackTraceLogType
    {
        None = 0,
        ScriptOnly = 1,
        Full = 2,
    }

    public partial class Application
    {
        public delegate void LogCallback(string condition, string stackTrace, LogType type);
        static LogCallback s_LogCallbackHandler;

        public static event LogCallback logMessageReceived
        {
            add { s_LogCallbackHandler += value; SetLogCallbackDefined(true); }
            remove { s_LogCallbackHandler -= value; SetLogCallbackDefined(s_LogCallbackHandler != null); }
        }

        // Called by the engine for every log entry while a callback is defined.
        static void CallLogCallback(string logString, string stackTrace, LogType type, bool invokedOnMainThread)
        {
            LogCallback handler = s_LogCallbackHandler;
            if (handler != null && invokedOnMainThread)
                handler(logString, stackTrace, type);
        }
        public static void CallLowMemory() {}
#if FRAME_COUNTS
        public static void InvokeOnBeforeRender() { FrameCounts.CountFrame(); }
#else
        public static void InvokeOnBeforeRender() {}
#endif

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Quit();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CancelQuit();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Unload();
        public static extern bool isPlaying { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        internal static extern bool isTestRun { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        internal static extern bool isHumanControllingUs { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern StackTraceLogType GetStackTraceLogType(LogType logType);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetStackTraceLogType(LogType logType, StackTraceLogType stackTraceType);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void OpenURL(string url);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool HasARGV(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern string GetValueForARGV(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_ExternalCall(string script);
        public static void ExternalEval(string script) { Internal_ExternalCall(script); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLogCallbackDefined(bool defined);
        public static extern string buildGUID { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetStreamProgressForLevelByName(string levelName);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetStreamProgressForLevel(int levelIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool CanStreamedLevelBeLoaded(int levelIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern string[] GetBuildTags();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void SetBuildTags(string[] buildTags);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool HasUserAuthorization(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern AsyncOperation RequestUserAuthorization(int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ForceCrash(int mode);
        public static extern bool webSecurityEnabled { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool CanStreamedLevelBeLoadedByName(string levelName);
        public static bool CanStreamedLevelBeLoaded(string levelName) { return CanStreamedLevelBeLoadedByName(levelName); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DontDestroyOnLoad(Object target);
        public delegate void AdvertisingIdentifierCallback(string advertisingId, bool trackingEnabled, string errorMsg);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool RequestAdvertisingIdentifierAsync(AdvertisingIdentifierCallback delegateMethod);
    }

    public sealed partial class Time
    {
    }

    internal sealed class DebugLogHandler
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Internal_Log(LogType level, string msg, Object obj);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Internal_LogException(Exception exception, Object obj);
    }

    public sealed partial class Debug
    {
        public static void Log(object message) { DebugLogHandler.Internal_Log(LogType.Log, message != null ? message.ToString() : "Null", null); }
        public static void Log(object message, Object context) { DebugLogHandler.Internal_Log(LogType.Log, message != null ? message.ToString() : "Null", context); }
        public static void LogFormat(string format, params object[] args) { Log(string.Format(format, args)); }
        public static void LogWarning(object message) { DebugLogHandler.Internal_Log(LogType.Warning, message != null ? message.ToString() : "Null", null); }
        public static void LogError(object message) { DebugLogHandler.Internal_Log(LogType.Error, message != null ? message.ToString() : "Null", null); }
        public static void LogException(Exception exception) { DebugLogHandler.Internal_LogException(exception, null); }
        public static void LogException(Exception exception, Object context) { DebugLogHandler.Internal_LogException(exception, context); }
        internal static void LogRaw(LogType type, string message) { DebugLogHandler.Internal_Log(type, message, null); }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void OpenConsoleFile();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ClearDeveloperConsole();
        public static extern bool developerConsoleVisible
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static void DrawLine(Vector3 start, Vector3 end, Color color, float duration, bool depthTest)
        {
            INTERNAL_CALL_DrawLine(ref start, ref end, ref color, duration, depthTest);
        }
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void INTERNAL_CALL_DrawLine(ref Vector3 start, ref Vector3 end, ref Color color, float duration, bool depthTest);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Break();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DebugBreak();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern object[] GetDiagnosticSwitches();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern object GetDiagnosticSwitch(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void SetDiagnosticSwitch(string name, object value, bool setPersistent);
    }

    public sealed class Random
    {
        [StructLayout(LayoutKind.Sequential)]
        public struct State
        {
            int s0, s1, s2, s3;
            public int this[int i] { get { return i == 0 ? s0 : i == 1 ? s1 : i == 2 ? s2 : s3; } }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void InitState(int seed);
        public static extern int seed
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public static State state
        {
            get { State s; INTERNAL_get_state(out s); return s; }
            set { INTERNAL_set_state(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_state(out State value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_state(ref State value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float Range(float min, float max);
        public static int Range(int min, int max) { return RandomRangeInt(min, max); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int RandomRangeInt(int min, int max);
        public static extern float value { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static Vector3 insideUnitSphere { get { Vector3 v; INTERNAL_get_insideUnitSphere(out v); return v; } }
        public static Vector3 onUnitSphere { get { Vector3 v; INTERNAL_get_onUnitSphere(out v); return v; } }
        public static Vector2 insideUnitCircle { get { Vector2 v; GetRandomUnitCircle(out v); return v; } }
        public static Quaternion rotation { get { Quaternion q; INTERNAL_get_rotation(out q); return q; } }
        public static Quaternion rotationUniform { get { Quaternion q; INTERNAL_get_rotationUniform(out q); return q; } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_insideUnitSphere(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_onUnitSphere(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRandomUnitCircle(out Vector2 output);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_rotation(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_rotationUniform(out Quaternion value);
    }

    public class PlayerPrefsException : Exception
    {
        public PlayerPrefsException(string error) : base(error) {}
    }

    public sealed class PlayerPrefs
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool TrySetInt(string key, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool TrySetFloat(string key, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool TrySetSetString(string key, string value);
        public static void SetInt(string key, int value) { if (!TrySetInt(key, value)) throw new PlayerPrefsException("Could not store preference value"); }
        public static void SetFloat(string key, float value) { if (!TrySetFloat(key, value)) throw new PlayerPrefsException("Could not store preference value"); }
        public static void SetString(string key, string value) { if (!TrySetSetString(key, value)) throw new PlayerPrefsException("Could not store preference value"); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetInt(string key, int defaultValue);
        public static int GetInt(string key) { return GetInt(key, 0); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetFloat(string key, float defaultValue);
        public static float GetFloat(string key) { return GetFloat(key, 0.0f); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetString(string key, string defaultValue);
        public static string GetString(string key) { return GetString(key, ""); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool HasKey(string key);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DeleteKey(string key);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DeleteAll();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Save();
    }
}

namespace QuarnEngine
{
    // The boot configuration of the data folder, as key-value pairs.
    internal class BootConfigData
    {
        internal IntPtr m_Ptr;
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern string Get(string key);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void Set(string key, string value);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void Append(string key, string value);
    }

    public sealed class CrashReport
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string[] GetReports();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string GetReportData(string id, out double secondsSinceUnixEpoch);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool RemoveReport(string id);
        public static int reportCount { get { return GetReports().Length; } }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Hash128
    {
        uint m_u32_0, m_u32_1, m_u32_2, m_u32_3;
        public static Hash128 Parse(string hashString) { Hash128 value; INTERNAL_CALL_Parse(hashString, out value); return value; }
        public override string ToString() { return Internal_Hash128ToString(m_u32_0, m_u32_1, m_u32_2, m_u32_3); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Parse(string hashString, out Hash128 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string Internal_Hash128ToString(uint d0, uint d1, uint d2, uint d3);
    }

    internal sealed class QuarnLogWriter
    {
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void WriteStringToQuarnLog(string s);
    }

    internal sealed class QuarnEventQueueSystem
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetGlobalEventQueue(out IntPtr value);
    }

    internal class PlayerConnectionInternal
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool IsConnected();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Initialize();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RegisterInternal(string messageId);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void UnregisterInternal(string messageId);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SendMessage(string messageId, byte[] data, int playerId);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void PollInternal();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void DisconnectAll();
    }
}

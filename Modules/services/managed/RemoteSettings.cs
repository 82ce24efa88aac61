using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    // The server-side settings of the last configuration that carried them. The engine
    // calls CallOnUpdate once a downloaded configuration has replaced the values.
    public static class RemoteSettings
    {
        public delegate void UpdatedEventHandler();

        public static event UpdatedEventHandler Updated;

        internal static void CallOnUpdate()
        {
            UpdatedEventHandler handler = Updated;
            if (handler != null)
                handler();
        }

        // Asks the service for a fresh configuration now (when one may be asked for).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ForceUpdate();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetCount();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string[] GetKeys();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool HasKey(string key);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetInt(string key, int defaultValue);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float GetFloat(string key, float defaultValue);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool GetBool(string key, bool defaultValue);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string GetString(string key, string defaultValue);
    }
}

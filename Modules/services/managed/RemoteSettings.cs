namespace QuarnEngine
{
    // The remote settings' change notification: the engine calls CallOnUpdate once a
    // downloaded configuration has replaced the values.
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
    }
}

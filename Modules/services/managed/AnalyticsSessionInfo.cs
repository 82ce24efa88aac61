using System.Runtime.CompilerServices;

namespace QuarnEngine.Analytics
{
    public enum AnalyticsSessionState
    {
        kSessionStopped = 0,
        kSessionStarted = 1,
        kSessionPaused = 2,
        kSessionResumed = 3
    }

    // The player session as scripts see it, and its changes as they happen.
    public static partial class AnalyticsSessionInfo
    {
        public delegate void SessionStateChanged(AnalyticsSessionState sessionState, long sessionId, long sessionElapsedTime, bool sessionChanged);

        public static event SessionStateChanged sessionStateChanged;

        // Called by the engine after its own listeners heard the change.
        internal static void CallSessionStateChanged(AnalyticsSessionState sessionState, long sessionId, long sessionElapsedTime, bool sessionChanged)
        {
            SessionStateChanged handler = sessionStateChanged;
            if (handler != null)
                handler(sessionState, sessionId, sessionElapsedTime, sessionChanged);
        }




    }
}

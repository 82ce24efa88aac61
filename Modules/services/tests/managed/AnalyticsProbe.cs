using System;
using QuarnEngine.Analytics;
using QuarnEngine.CrashReportHandler;

namespace QuarnTests
{
    // The analytics script calls driven from the native tests.
    public static class AnalyticsProbe
    {
        static CustomEventData s_Event;
        static QuarnAnalyticsHandler s_First;
        static QuarnAnalyticsHandler s_Second;

        // One parameter of each kind; the answers of the adders, then a repeated key.
        public static CustomEventData BuildEvent()
        {
            s_Event = new CustomEventData("probe");
            bool added = s_Event.AddChar("c", 'A') & s_Event.AddSByte("sb", -1) & s_Event.AddByte("b", 255)
                & s_Event.AddInt16("s", -2) & s_Event.AddUInt16("us", 65535) & s_Event.AddUInt32("ui", 4294967295)
                & s_Event.AddUInt64("ul", 18446744073709551615) & s_Event.AddInt64("l", -1) & s_Event.AddBool("t", true)
                & s_Event.AddString("str", "x") & s_Event.AddDouble("d", 0.5);
            if (!added || s_Event.AddInt32("c", 1))
                return null;
            return s_Event;
        }

        public static string DisposeEvent()
        {
            s_Event.Dispose();
            s_Event.Dispose();
            return Message(() => s_Event.AddInt32("late", 1));
        }

        static string Message(Func<object> call)
        {
            try
            {
                return "returned " + call();
            }
            catch (NullReferenceException e)
            {
                return e.Message;
            }
        }

        // Each call of a handler, in one line.
        static string Answers(QuarnAnalyticsHandler handler)
        {
            CustomEventData data = new CustomEventData("probe_event");
            string text = handler.enabled + " " + handler.SendCustomEventName("level") + " " + handler.SendCustomEvent(data) + " "
                + handler.SetUserId("u") + " " + handler.SetUserGender(1) + " " + handler.SetUserBirthYear(1990) + " "
                + handler.Transaction("p", 1.0, "EUR") + " " + handler.Transaction("p", 1.0, "EUR", "r", "s", true) + " "
                + handler.ResumeInitialization() + " " + handler.FlushEvents();
            data.Dispose();
            return text;
        }

        public static string NullArguments()
        {
            QuarnAnalyticsHandler handler = new QuarnAnalyticsHandler();
            CustomEventData gone = new CustomEventData("gone");
            gone.Dispose();
            string text = Message(() => handler.Transaction(null, 1.0, null)) + "|" + Message(() => handler.Transaction("p", 1.0, null))
                + "|" + Message(() => handler.Transaction(null, 1.0, "EUR", "r", "s", false)) + "|"
                + Message(() => handler.SendCustomEvent(null)) + "|" + Message(() => handler.SendCustomEvent(gone)) + "|"
                + Message(() => handler.SetUserId(null)) + "|" + Message(() => handler.SendCustomEventName(null));
            handler.Dispose();
            return text;
        }

        public static string CreateHandlers()
        {
            s_First = new QuarnAnalyticsHandler();
            s_Second = new QuarnAnalyticsHandler();
            return s_First.IsInitialized() + " " + s_Second.IsInitialized();
        }

        public static string FirstAnswers()
        {
            return Answers(s_First);
        }

        public static string DisposeFirst()
        {
            s_First.Dispose();
            s_First.Dispose();
            return Answers(s_Second);
        }

        public static string DisposeSecond()
        {
            s_Second.Dispose();
            return "";
        }

        public static string Switches()
        {
            QuarnAnalyticsHandler.limitUserTracking = true;
            QuarnAnalyticsHandler.deviceStatsEnabled = false;
            QuarnAnalyticsHandler.initializeOnStartup = false;
            string text = QuarnAnalyticsHandler.limitUserTracking + " " + QuarnAnalyticsHandler.deviceStatsEnabled + " "
                + QuarnAnalyticsHandler.initializeOnStartup;
            QuarnAnalyticsHandler.limitUserTracking = false;
            QuarnAnalyticsHandler.deviceStatsEnabled = true;
            QuarnAnalyticsHandler.initializeOnStartup = true;
            return text + " / " + QuarnAnalyticsHandler.limitUserTracking + " " + QuarnAnalyticsHandler.deviceStatsEnabled + " "
                + QuarnAnalyticsHandler.initializeOnStartup;
        }

        static string s_Heard = "";
        static bool s_Subscribed;

        // The session changes heard since the last Subscribe, one line each (one
        // listener for the domain).
        public static string Subscribe()
        {
            s_Heard = "";
            if (!s_Subscribed)
                AnalyticsSessionInfo.sessionStateChanged += (state, id, elapsed, changed) =>
                    s_Heard += (int)state + " " + id + " " + elapsed + " " + changed + "\n";
            s_Subscribed = true;
            return "";
        }

        public static string Heard()
        {
            return s_Heard;
        }

        public static string SessionGetters()
        {
            return (int)AnalyticsSessionInfo.sessionState + " " + AnalyticsSessionInfo.sessionId + " " + AnalyticsSessionInfo.sessionElapsedTime + " "
                + AnalyticsSessionInfo.userId;
        }

        // Each switch written, then read back.
        public static string PerformanceOff()
        {
            PerformanceReporting.enabled = false;
            return PerformanceReporting.enabled.ToString();
        }

        public static string PerformanceOn()
        {
            PerformanceReporting.enabled = true;
            return PerformanceReporting.enabled.ToString();
        }

        public static string CaptureOff()
        {
            CrashReportHandler.enableCaptureExceptions = false;
            return CrashReportHandler.enableCaptureExceptions.ToString();
        }

        public static string CaptureOn()
        {
            CrashReportHandler.enableCaptureExceptions = true;
            return CrashReportHandler.enableCaptureExceptions.ToString();
        }
    }
}

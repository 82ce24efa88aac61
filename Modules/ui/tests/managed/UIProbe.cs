// Script-side cases of the UI tests: each returns what a script sees, as text.
using QuarnEngine;

namespace QuarnTests
{
    public static class UIProbe
    {
        static int s_Updates;

        public static string Subscribe()
        {
            s_Updates = 0;
            Canvas.willRenderCanvases += Count;
            return "subscribed";
        }

        public static string Unsubscribe()
        {
            Canvas.willRenderCanvases -= Count;
            return "unsubscribed";
        }

        static void Count()
        {
            ++s_Updates;
        }

        public static string Updates()
        {
            return s_Updates.ToString();
        }
    }
}

// Script-side case of the platform bridges this player never registers: a script's own
// declaration of an Android bridge call and of a speech call, as a game built for those
// platforms has them, and what calling each raises.
using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public static class AndroidJNI
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetVersion();
    }
}

namespace QuarnEngine.Windows.Speech
{
    public static class PhraseRecognitionSystem
    {
        public static extern bool isSupported { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }
}

namespace QuarnTests
{
    public static class PlatformProbe
    {
        static string Raised(Func<object> call)
        {
            try
            {
                return "returned " + call();
            }
            catch (Exception e)
            {
                return e.GetType().FullName;
            }
        }

        public static string CallTheBridges()
        {
            return Raised(() => QuarnEngine.AndroidJNI.GetVersion()) + "|" +
                Raised(() => QuarnEngine.Windows.Speech.PhraseRecognitionSystem.isSupported);
        }
    }
}

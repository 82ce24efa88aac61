using System.Runtime.CompilerServices;

namespace QuarnEngine.Advertisements
{
    // The advertisements block of the connect settings. One game id serves every
    // platform, and every platform counts as enabled.
    public static partial class QuarnAdsSettings
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsPlatformEnabled(RuntimePlatform platform);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetPlatformEnabled(RuntimePlatform platform, bool value);




        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string GetGameId(RuntimePlatform platform);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetGameId(RuntimePlatform platform, string gameId);
    }
}

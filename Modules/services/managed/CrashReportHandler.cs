using System.Runtime.CompilerServices;

namespace QuarnEngine.CrashReportHandler
{
    // Whether managed exceptions are posted as crash reports; false, and deaf to
    // writes, while no player session runs.
    public static class CrashReportHandler
    {
        public static extern bool enableCaptureExceptions
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }
}

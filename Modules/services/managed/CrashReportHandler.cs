using System.Runtime.CompilerServices;

namespace QuarnEngine.CrashReportHandler
{
    // Whether managed exceptions are posted as crash reports; false, and deaf to
    // writes, while no player session runs.
    public static partial class CrashReportHandler
    {
    }
}

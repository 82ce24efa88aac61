using System.Runtime.CompilerServices;

namespace QuarnEngine.Analytics
{
    // The script's switch of performance reporting: reads true only while reporting is
    // allowed and the configuration keeps it on.
    public static partial class PerformanceReporting
    {
    }
}

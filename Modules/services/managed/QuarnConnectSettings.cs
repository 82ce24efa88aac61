using System.Runtime.CompilerServices;

namespace QuarnEngine.Connect
{
    // The project's connect settings as the scripts see them: the master switch and the
    // connect client's test overrides (read when the client starts).
    public static partial class QuarnConnectSettings
    {




    }
}

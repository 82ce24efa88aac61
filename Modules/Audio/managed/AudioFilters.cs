// The filter components and the reverb zone as scripts see them: every property is
// the engine's own setting, read and written through the module's internal calls.
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    // A reverb preset is a number: 0 to 26 the built-in presets, 27 the component's own values.

    public sealed partial class AudioHighPassFilter : Behaviour
    {
    }

    public sealed partial class AudioLowPassFilter : Behaviour
    {
    }

    public sealed partial class AudioEchoFilter : Behaviour
    {
    }

    public sealed partial class AudioDistortionFilter : Behaviour
    {
    }

    public sealed partial class AudioChorusFilter : Behaviour
    {
    }

    public sealed partial class AudioReverbFilter : Behaviour
    {
    }

    public sealed partial class AudioReverbZone : Behaviour
    {
    }
}

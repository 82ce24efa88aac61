// QuarnEngine.Effector2D and the five effectors: every property is one internal call.
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public partial class Effector2D : Behaviour
    {
    }

    public sealed partial class AreaEffector2D : Effector2D
    {
    }

    public sealed partial class BuoyancyEffector2D : Effector2D
    {
    }

    public sealed partial class PointEffector2D : Effector2D
    {
    }

    public sealed partial class PlatformEffector2D : Effector2D
    {
    }

    public sealed partial class SurfaceEffector2D : Effector2D
    {
    }
}

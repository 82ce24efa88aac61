// The components of the occlusion bake, lens flares, projectors and a camera's own sky.
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    // An opening the baked occlusion data holds as a gate.
    public sealed partial class OcclusionPortal : Component
    {
    }

    // A box of the scene for the occlusion bake.
    public sealed class OcclusionArea : Component
    {
        public Vector3 center
        {
            get { Vector3 value; get_center_Injected(out value); return value; }
            set { set_center_Injected(ref value); }
        }
        public Vector3 size
        {
            get { Vector3 value; get_size_Injected(out value); return value; }
            set { set_size_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_center_Injected(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_center_Injected(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_size_Injected(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_size_Injected(ref Vector3 value);
    }

    // A flare drawn where its GameObject is seen.
    public sealed partial class LensFlare : Behaviour
    {
        public Color color
        {
            get { Color value; get_color_Injected(out value); return value; }
            set { set_color_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_color_Injected(out Color ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_color_Injected(ref Color value);
    }

    // Casts its material onto the renderers inside its frustum.
    public sealed partial class Projector : Behaviour
    {
    }

    // A camera's own sky material.
    public sealed partial class Skybox : Behaviour
    {
    }
}

// The components of the occlusion bake, lens flares, projectors and a camera's own sky.
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    // An opening the baked occlusion data holds as a gate.
    public sealed class OcclusionPortal : Component
    {
        public extern bool open
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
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
    public sealed class LensFlare : Behaviour
    {
        public extern Flare flare
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern float brightness
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern float fadeSpeed
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public Color color
        {
            get { Color value; get_color_Injected(out value); return value; }
            set { set_color_Injected(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_color_Injected(out Color ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_color_Injected(ref Color value);
    }

    // Casts its material onto the renderers inside its frustum.
    public sealed class Projector : Behaviour
    {
        public extern float nearClipPlane
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern float farClipPlane
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern float fieldOfView
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern float aspectRatio
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern bool orthographic
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern float orthographicSize
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern int ignoreLayers
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern Material material
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    // A camera's own sky material.
    public sealed class Skybox : Behaviour
    {
        public extern Material material
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }
}

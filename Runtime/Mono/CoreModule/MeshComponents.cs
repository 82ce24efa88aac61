// The components that draw meshes (the filter that names the mesh and the renderer
// that draws it) and the line and trail strips.
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public partial class Renderer : Component
    {
    }

    public sealed class MeshFilter : Component
    {
        public extern Mesh sharedMesh
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        // The filter's own instance of its mesh, made on first use.
        public extern Mesh mesh
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    public sealed class MeshRenderer : Renderer
    {
        public extern Mesh additionalVertexStreams
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    // A strip through a list of points.
    public sealed class LineRenderer : Renderer
    {
        // Sets the first positions (as many as the array and the line hold).
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPositions(Vector3[] positions);
        // Copies what fits and returns the number copied.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetPositions(Vector3[] positions);
        public extern Gradient colorGradient
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern AnimationCurve widthCurve
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    // A strip behind a moving object, its points oldest first.
    public sealed class TrailRenderer : Renderer
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetPositions(Vector3[] positions);
        public extern Gradient colorGradient
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        public extern AnimationCurve widthCurve
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    // A mesh drawn deformed by its bones.
    public sealed class SkinnedMeshRenderer : Renderer
    {
        // A new array each read; a bone that is gone reads null. A null array clears them.
        public extern Transform[] bones
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    public static class RendererExtensions
    {
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void UpdateGIMaterialsForRenderer(Renderer renderer);
        public static void UpdateGIMaterials(this Renderer renderer) { UpdateGIMaterialsForRenderer(renderer); }
    }
}

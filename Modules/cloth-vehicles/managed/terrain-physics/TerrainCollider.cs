using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    // A terrain in the 3D physics world: its height field and, when enabled, its trees'
    // colliders.
    public sealed class TerrainCollider : Collider
    {
        public extern TerrainData terrainData { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
    }
}

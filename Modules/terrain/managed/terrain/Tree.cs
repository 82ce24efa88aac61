using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    // The component on a tree prefab's root: its SpeedTree wind.
    public sealed class Tree : Component
    {
        // The tree keeps no data object in the player: always null, and setting it does nothing.
        public extern Object data { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool hasSpeedTreeWind { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }

    public static class TerrainExtensions
    {
        // Asks the realtime global illumination to refresh the materials of the whole
        // terrain's lightmap.
        public static void UpdateGIMaterials(this Terrain terrain)
        {
            Rect whole = new Rect(0.0f, 0.0f, 1.0f, 1.0f);
            UpdateGIMaterialsForTerrain_Injected(terrain.GetInstanceID(), ref whole);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void UpdateGIMaterialsForTerrain_Injected(int terrainInstanceID, ref Rect uvBounds);
    }
}

// The terrain scene's probe: at its first Update logs the active terrain's height under
// (0, 0, 10) (above the terrain's own position) and the number of trees its data holds,
// through the terrain module's script calls.
using System.Globalization;
using QuarnEngine;

namespace Game
{
    public class TerrainProbe : MonoBehaviour
    {
        bool m_Logged;

        void Update()
        {
            if (m_Logged)
                return;
            m_Logged = true;
            Terrain terrain = Terrain.activeTerrain;
            if (terrain == null)
            {
                Debug.Log("terrain none");
                return;
            }
            float height = terrain.SampleHeight(new Vector3(0.0f, 0.0f, 10.0f));
            Debug.Log("terrain height " + height.ToString("F2", CultureInfo.InvariantCulture) + " trees " + terrain.terrainData.treeInstanceCount);
        }
    }
}

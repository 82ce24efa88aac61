// The terrain scene's probe: at its first Update logs the active terrain's height under
// (0, 0, 10) (above the terrain's own position) and the number of trees its data holds,
// through the terrain module's script calls. Then "terrain modules wheel R cloth F":
// a wheel on a kinematic body and a cloth, added from the script far below the scene,
// read back the radius and friction set on them through the vehicles' and the cloth's
// module assemblies ("none" when a component did not come back as its own class).
//
// The scene's picture is a function of its frames alone, not of how long they take: every
// frame is exactly 1/5 s of game time, so the cube's ten steps and the crate's rest (2 s
// in) come by the eleventh Update; the time stops at the fourteenth (the grass and the
// trees' wind no longer move) and two frames later "terrain steps done" says that the
// still picture has been drawn. (A software rasterizer takes seconds over some frames of
// this scene; the time those took used to decide how far the grass had waved, and the
// cube's last step could still be undrawn when the lines the capture waits for came.)
using System.Globalization;
using QuarnEngine;

namespace Game
{
    public class TerrainProbe : MonoBehaviour
    {
        const int kStopUpdate = 14;
        bool m_Logged;
        int m_Updates;

        void Awake() { Time.captureFramerate = 5; }

        void Update()
        {
            ++m_Updates;
            if (m_Updates == kStopUpdate)
                Time.timeScale = 0.0f;
            else if (m_Updates == kStopUpdate + 2)
                Debug.Log("terrain steps done");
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
            LogModuleComponents();
        }

        static void LogModuleComponents()
        {
            var body = new GameObject("Probe Body");
            body.transform.position = new Vector3(0, -1000, 0);
            body.AddComponent<Rigidbody>().isKinematic = true;
            var wheelObject = new GameObject("Probe Wheel");
            wheelObject.transform.SetParent(body.transform, false);
            WheelCollider wheel = wheelObject.AddComponent<WheelCollider>();
            if (wheel != null)
                wheel.radius = 0.75f;
            var clothObject = new GameObject("Probe Cloth");
            clothObject.transform.position = new Vector3(0, -1000, 0);
            clothObject.AddComponent<SkinnedMeshRenderer>();
            Cloth cloth = clothObject.AddComponent<Cloth>();
            if (cloth != null)
                cloth.friction = 0.25f;
            Debug.Log("terrain modules wheel " + (wheel != null ? wheel.radius.ToString("F2", CultureInfo.InvariantCulture) : "none") +
                " cloth " + (cloth != null ? cloth.friction.ToString("F2", CultureInfo.InvariantCulture) : "none"));
            Destroy(body);
            Destroy(clothObject);
        }
    }
}

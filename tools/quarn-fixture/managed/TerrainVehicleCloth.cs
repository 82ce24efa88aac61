// The physics game's scene parts (quarn-fixture physics --terrain --vehicle --cloth),
// each built by its script at start and left running until the player is stopped:
// - TerrainRayCheck: a 64 x 64 terrain (33 x 33 heights) that is flat where x + z is
//   below 80 and rises as a ramp beyond, with 65 trees of a box-collider prefab; a ray
//   cast straight down onto the ramp logs "terrain hit Y E" (the hit's height and the
//   terrain's sampled height there).
// - VehicleDrive: a 1000 kg body with four wheels on the flat part; after half a second
//   of settling every wheel drives for two seconds, then "vehicle moved D" (the
//   distance along the ground).
// - ClothBannerCheck: a 10 x 10 cloth lying flat, pinned along one edge; once it rests
//   "cloth hangs H" (its lowest vertex's height relative to the pinned edge).
using System.Globalization;
using QuarnEngine;

namespace Game
{
    static class PartLog
    {
        public static string Number(float value)
        {
            return value.ToString("F4", CultureInfo.InvariantCulture);
        }
    }

    public class TerrainRayCheck : MonoBehaviour
    {
        const int kResolution = 33;
        TerrainData m_Data;
        int m_Frames;

        void Start()
        {
            var data = new TerrainData();
            data.heightmapResolution = kResolution;
            data.size = new Vector3(64, 10, 64);
            var heights = new float[kResolution, kResolution];
            for (int y = 0; y < kResolution; ++y)
                for (int x = 0; x < kResolution; ++x)
                    heights[y, x] = Mathf.Clamp01((x + y - 40) / 24.0f) * 0.5f;
            data.SetHeights(0, 0, heights);

            // The trees' prefab: a box collider, far below the scene.
            var prefab = new GameObject("Tree");
            prefab.transform.position = new Vector3(0, -500, 0);
            prefab.AddComponent<BoxCollider>().size = new Vector3(0.5f, 3, 0.5f);
            var prototype = new TreePrototype();
            prototype.prefab = prefab;
            data.treePrototypes = new[] { prototype };
            var trees = new TreeInstance[65];
            for (int i = 0; i < trees.Length; ++i)
            {
                trees[i].position = new Vector3(0.05f + 0.05f * (i % 8), 0, 0.7f + 0.03f * (i / 8));
                trees[i].widthScale = 1;
                trees[i].heightScale = 1;
                trees[i].color = new Color32(255, 255, 255, 255);
                trees[i].lightmapColor = new Color32(255, 255, 255, 255);
                trees[i].prototypeIndex = 0;
            }
            data.treeInstances = trees;
            gameObject.AddComponent<TerrainCollider>().terrainData = data;
            m_Data = data;
        }

        void Update()
        {
            if (m_Data == null || ++m_Frames != 3)
                return;
            // Over the grid point (25, 25) of the ramp.
            RaycastHit hit;
            var origin = new Vector3(50, 20, 50);
            bool hitSomething = Physics.Raycast(origin, Vector3.down, out hit);
            float expected = m_Data.GetInterpolatedHeight(origin.x / 64, origin.z / 64);
            Debug.Log("terrain hit " + (hitSomething ? PartLog.Number(hit.point.y) : "none") + " " + PartLog.Number(expected));
        }
    }

    public class VehicleDrive : MonoBehaviour
    {
        WheelCollider[] m_Wheels;
        Rigidbody m_Body;
        Vector3 m_Start;
        float m_Time;
        bool m_Driving;
        bool m_Logged;

        void Start()
        {
            transform.position = new Vector3(10, 1, 10);
            m_Body = gameObject.AddComponent<Rigidbody>();
            m_Body.mass = 1000;
            gameObject.AddComponent<BoxCollider>().size = new Vector3(2, 0.5f, 4);
            var places = new[] { new Vector3(-1, 0, 1.5f), new Vector3(1, 0, 1.5f), new Vector3(-1, 0, -1.5f), new Vector3(1, 0, -1.5f) };
            m_Wheels = new WheelCollider[places.Length];
            for (int i = 0; i < places.Length; ++i)
            {
                var wheel = new GameObject("Wheel " + i);
                wheel.transform.parent = transform;
                wheel.transform.localPosition = places[i];
                m_Wheels[i] = wheel.AddComponent<WheelCollider>();
                m_Wheels[i].radius = 0.4f;
                m_Wheels[i].suspensionDistance = 0.3f;
            }
        }

        void FixedUpdate()
        {
            if (m_Wheels == null || m_Logged)
                return;
            m_Time += Time.fixedDeltaTime;
            if (!m_Driving && m_Time >= 0.5f)
            {
                m_Driving = true;
                m_Start = m_Body.position;
                foreach (WheelCollider wheel in m_Wheels)
                    wheel.motorTorque = 400;
            }
            if (m_Driving && m_Time >= 2.5f)
            {
                m_Logged = true;
                foreach (WheelCollider wheel in m_Wheels)
                    wheel.motorTorque = 0;
                Vector3 moved = m_Body.position - m_Start;
                moved.y = 0;
                Debug.Log("vehicle moved " + PartLog.Number(moved.magnitude));
            }
        }
    }

    public class ClothBannerCheck : MonoBehaviour
    {
        const int kSide = 10;
        Cloth m_Cloth;
        float m_Time;
        float m_LastLowest;
        int m_StillFrames;
        bool m_Logged;

        void Start()
        {
            transform.position = new Vector3(-20, 5, -20);
            var mesh = new Mesh();
            var vertices = new Vector3[kSide * kSide];
            for (int row = 0; row < kSide; ++row)
                for (int column = 0; column < kSide; ++column)
                    vertices[row * kSide + column] = new Vector3(column * 0.2f, 0, row * 0.2f);
            var triangles = new int[(kSide - 1) * (kSide - 1) * 6];
            int t = 0;
            for (int row = 0; row + 1 < kSide; ++row)
                for (int column = 0; column + 1 < kSide; ++column)
                {
                    int a = row * kSide + column, b = a + 1, c = a + kSide, d = c + 1;
                    triangles[t++] = a; triangles[t++] = b; triangles[t++] = c;
                    triangles[t++] = b; triangles[t++] = d; triangles[t++] = c;
                }
            mesh.vertices = vertices;
            mesh.triangles = triangles;
            var renderer = gameObject.AddComponent<SkinnedMeshRenderer>();
            renderer.sharedMesh = mesh;
            renderer.updateWhenOffscreen = true;
            m_Cloth = gameObject.AddComponent<Cloth>();
            // The first row is pinned; the rest hangs free.
            var coefficients = new ClothSkinningCoefficient[kSide * kSide];
            for (int i = 0; i < coefficients.Length; ++i)
            {
                coefficients[i].maxDistance = i < kSide ? 0 : float.MaxValue;
                coefficients[i].collisionSphereDistance = float.MaxValue;
            }
            m_Cloth.coefficients = coefficients;
        }

        void Update()
        {
            if (m_Cloth == null || m_Logged)
                return;
            m_Time += Time.deltaTime;
            Vector3[] vertices = m_Cloth.vertices;
            if (vertices == null || vertices.Length == 0)
                return;
            float lowest = float.MaxValue;
            foreach (Vector3 vertex in vertices)
                lowest = Mathf.Min(lowest, vertex.y);
            m_StillFrames = Mathf.Abs(lowest - m_LastLowest) < 0.0005f ? m_StillFrames + 1 : 0;
            m_LastLowest = lowest;
            if ((m_Time > 1 && m_StillFrames >= 20) || m_Time > 8)
            {
                m_Logged = true;
                // The pinned edge stays at the banner's own height (0 in its frame).
                Debug.Log("cloth hangs " + PartLog.Number(lowest - vertices[0].y));
            }
        }
    }
}

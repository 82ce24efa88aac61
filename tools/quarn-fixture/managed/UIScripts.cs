// The UI scene's quads: each lays out its RectTransform from its stored fields, builds
// its rectangle's mesh and hands it with the default UI material and its colour to its
// CanvasRenderer; for ten Updates it then adds its stored change to the colour, and a
// reporting one logs "ui steps done" after the tenth.
using QuarnEngine;

namespace Game
{
    public class PanelSteps : MonoBehaviour
    {
        public Vector2 anchor;
        public Vector2 position;
        public Vector2 size;
        public Color color;
        public Color change;
        public int reports;
        CanvasRenderer m_Renderer;
        int m_Updates;

        void Start()
        {
            RectTransform rect = (RectTransform)transform;
            rect.anchorMin = anchor;
            rect.anchorMax = anchor;
            rect.pivot = anchor;
            rect.sizeDelta = size;
            rect.anchoredPosition = position;
            Rect r = rect.rect;
            Mesh mesh = new Mesh();
            float x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
            mesh.vertices = new Vector3[] { new Vector3(x0, y0, 0), new Vector3(x0, y1, 0), new Vector3(x1, y1, 0), new Vector3(x1, y0, 0) };
            mesh.uv = new Vector2[] { new Vector2(0, 0), new Vector2(0, 1), new Vector2(1, 1), new Vector2(1, 0) };
            mesh.triangles = new int[] { 0, 1, 2, 2, 3, 0 };
            m_Renderer = GetComponent<CanvasRenderer>();
            m_Renderer.SetMesh(mesh);
            m_Renderer.materialCount = 1;
            m_Renderer.SetMaterial(Canvas.GetDefaultCanvasMaterial(), 0);
            m_Renderer.SetColor(color);
        }

        void Update()
        {
            if (m_Renderer == null || m_Updates >= 10)
                return;
            color = new Color(color.r + change.r, color.g + change.g, color.b + change.b, color.a + change.a);
            m_Renderer.SetColor(color);
            if (++m_Updates == 10 && reports != 0)
                Debug.Log("ui steps done");
        }
    }
}

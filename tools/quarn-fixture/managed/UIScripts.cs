// The UI scene's quads and label: each lays out its RectTransform from its stored
// fields, builds its mesh (its rectangle, or with a text the text laid out inside the
// rectangle by a TextGenerator on the built-in font, whose atlas it then draws) and
// hands it with the default UI material and its colour to its CanvasRenderer; for ten
// Updates it then adds its stored change to the colour, and a reporting one logs
// "ui steps done" after the tenth.
using System.Collections.Generic;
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
        public string text;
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
            m_Renderer = GetComponent<CanvasRenderer>();
            if (string.IsNullOrEmpty(text))
            {
                float x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
                mesh.vertices = new Vector3[] { new Vector3(x0, y0, 0), new Vector3(x0, y1, 0), new Vector3(x1, y1, 0), new Vector3(x1, y0, 0) };
                mesh.uv = new Vector2[] { new Vector2(0, 0), new Vector2(0, 1), new Vector2(1, 1), new Vector2(1, 0) };
                mesh.triangles = new int[] { 0, 1, 2, 2, 3, 0 };
            }
            else
                LayOutText(mesh, new Vector2(r.width, r.height), anchor);
            m_Renderer.SetMesh(mesh);
            m_Renderer.materialCount = 1;
            m_Renderer.SetMaterial(Canvas.GetDefaultCanvasMaterial(), 0);
            m_Renderer.SetColor(color);
        }

        // The text centred in the rectangle (positions relative to its pivot, as the
        // rectangle's are) at 24 pixels, one quad of four vertices per character; the
        // renderer draws the font's atlas, which the layout has just filled.
        void LayOutText(Mesh mesh, Vector2 extents, Vector2 pivot)
        {
            Font font = (Font)Resources.GetBuiltinResource(typeof(Font), "Arial.ttf");
            TextGenerationSettings settings = new TextGenerationSettings();
            settings.font = font;
            settings.color = new Color(1, 1, 1, 1);
            settings.fontSize = 24;
            settings.lineSpacing = 1;
            settings.scaleFactor = 1;
            settings.textAnchor = TextAnchor.MiddleCenter;
            settings.horizontalOverflow = HorizontalWrapMode.Overflow;
            settings.verticalOverflow = VerticalWrapMode.Overflow;
            settings.generationExtents = extents;
            settings.pivot = pivot;
            List<UIVertex> laidOut = new List<UIVertex>();
            using (TextGenerator generator = new TextGenerator())
            {
                generator.Populate(text, settings);
                generator.GetVertices(laidOut);
            }
            int quads = laidOut.Count / 4;
            Vector3[] positions = new Vector3[quads * 4];
            Color32[] colors = new Color32[quads * 4];
            Vector2[] uvs = new Vector2[quads * 4];
            int[] triangles = new int[quads * 6];
            for (int i = 0; i < quads * 4; ++i)
            {
                positions[i] = laidOut[i].position;
                colors[i] = laidOut[i].color;
                uvs[i] = laidOut[i].uv0;
            }
            for (int q = 0; q < quads; ++q)
            {
                int v = q * 4, t = q * 6;
                triangles[t] = v;
                triangles[t + 1] = v + 1;
                triangles[t + 2] = v + 2;
                triangles[t + 3] = v + 2;
                triangles[t + 4] = v + 3;
                triangles[t + 5] = v;
            }
            mesh.vertices = positions;
            mesh.colors32 = colors;
            mesh.uv = uvs;
            mesh.triangles = triangles;
            m_Renderer.SetTexture(font.material.GetTexture("_MainTex"));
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

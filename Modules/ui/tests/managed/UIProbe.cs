// Script-side cases of the UI tests: each returns what a script sees, as text.
using System;
using System.Collections.Generic;
using QuarnEngine;

namespace QuarnTests
{
    public static class UIProbe
    {
        static int s_Updates;

        public static string Subscribe()
        {
            s_Updates = 0;
            Canvas.willRenderCanvases += Count;
            return "subscribed";
        }

        public static string Unsubscribe()
        {
            Canvas.willRenderCanvases -= Count;
            return "unsubscribed";
        }

        static void Count()
        {
            ++s_Updates;
        }

        public static string Updates()
        {
            return s_Updates.ToString();
        }

        static string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().FullName;
            }
        }

        // A root canvas as a script sees it.
        public static string CanvasCase(Canvas canvas)
        {
            string grid = canvas.sortingGridNormalizedSize + "/" + canvas.normalizedSortingGridSize.ToString("F1");
            canvas.scaleFactor = 0.0f;
            string scale = canvas.scaleFactor.ToString("F4");
            canvas.renderMode = RenderMode.ScreenSpaceOverlay;
            canvas.sortingOrder = 4;
            string same = (Canvas.GetDefaultCanvasMaterial() == Canvas.GetDefaultCanvasTextMaterial()) ? "same" : "different";
            return grid + " " + scale + " " + canvas.renderMode + " " + canvas.sortingOrder + " " + canvas.isRootCanvas + " " + same +
                " " + canvas.renderOrder;
        }

        // A canvas renderer: counts, colour and depths.
        public static string RendererCase(CanvasRenderer renderer)
        {
            renderer.materialCount = 2;
            string negative = Raised(() => renderer.materialCount = -1);
            string negativePop = Raised(() => renderer.popMaterialCount = -3);
            renderer.SetColor(new Color(0.25f, 0.5f, 0.75f, 1.0f));
            renderer.SetAlpha(0.5f);
            Color color = renderer.GetColor();
            renderer.EnableRectClipping(new Rect(1, 2, 3, 4));
            return negative + " " + renderer.materialCount + " " + negativePop + " " + renderer.popMaterialCount + " " +
                color.b.ToString("F2") + " " + renderer.GetAlpha().ToString("F2") + " " + renderer.hasRectClipping + " " +
                renderer.absoluteDepth + " " + renderer.isMask;
        }

        public static string GroupCase(CanvasGroup group)
        {
            group.alpha = 1.5f;
            group.ignoreParentGroups = true;
            return group.alpha.ToString("F1") + " " + group.ignoreParentGroups + " " + group.interactable;
        }

        public static string SnapCase(Canvas canvas)
        {
            canvas.pixelPerfect = true;
            Vector2 point = RectTransformUtility.PixelAdjustPoint(new Vector2(10.4f, 20.6f), canvas.transform, canvas);
            return point.x.ToString("F2") + "," + point.y.ToString("F2");
        }
    
        static List<Vector2> Empty2() { return new List<Vector2>(); }

        // (0, 0, 1) over two positions: three vertices, the first two equal.
        // Many vertices from one: the native side's buffer is the only sizeable native
        // memory the call needs.
        public static string LongStream()
        {
            List<UIVertex> verts = new List<UIVertex>(4096);
            List<Vector3> positions = new List<Vector3> { new Vector3(1, 2, 3) };
            List<int> indices = new List<int>(new int[4096]);
            CanvasRenderer.CreateUIVertexStream(verts, positions, new List<Color32>(), Empty2(), Empty2(), Empty2(), Empty2(), new List<Vector3>(),
                new List<Vector4>(), indices);
            return verts.Count + " " + verts[4095].position.y;
        }

        public static string StreamCase()
        {
            List<UIVertex> verts = new List<UIVertex>();
            List<Vector3> positions = new List<Vector3> { new Vector3(1, 2, 3), new Vector3(4, 5, 6) };
            List<Color32> colors = new List<Color32> { new Color32(1, 2, 3, 4), new Color32(5, 6, 7, 8) };
            List<int> indices = new List<int> { 0, 0, 1 };
            CanvasRenderer.CreateUIVertexStream(verts, positions, colors, Empty2(), Empty2(), Empty2(), Empty2(), new List<Vector3>(),
                new List<Vector4>(), indices);
            string made = verts.Count + " " + verts[0].position.x + "," + verts[1].position.x + "," + verts[2].position.z + " " + verts[2].color.a;
            // An index past a stream: the argument exception, nothing written.
            List<int> bad = new List<int> { 0, 2 };
            string raised = Raised(() => CanvasRenderer.CreateUIVertexStream(verts, positions, colors, Empty2(), Empty2(), Empty2(), Empty2(),
                new List<Vector3>(), new List<Vector4>(), bad));
            // And back: the streams of the three vertices, the indices 0, 1, 2.
            List<Vector3> outPositions = new List<Vector3>();
            List<int> outIndices = new List<int> { 9, 9, 9, 9, 9 };
            CanvasRenderer.SplitUIVertexStreams(verts, outPositions, new List<Color32>(), Empty2(), Empty2(), Empty2(), Empty2(), new List<Vector3>(),
                new List<Vector4>(), outIndices);
            List<int> none = new List<int> { 7 };
            CanvasRenderer.SplitUIVertexStreams(new List<UIVertex>(), new List<Vector3>(), new List<Color32>(), Empty2(), Empty2(), Empty2(),
                Empty2(), new List<Vector3>(), new List<Vector4>(), none);
            return made + " " + raised + " " + verts.Count + " " + outPositions.Count + ":" + outPositions[2].y + " " +
                string.Join(",", outIndices) + " " + none.Count;
        }
    }
}

// Script-side cases of the GUI element and gizmo bindings tests, joined by "|".
using System;
using System.Runtime.Serialization;
using QuarnEngine;

namespace QuarnTests
{
    public static class GUIElementProbe
    {
        static string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (Exception e)
            {
                return e.GetType().FullName + ":" + e.Message;
            }
        }

        static string Text(Rect r) { return (int)r.x + "," + (int)r.y + "," + (int)r.width + "," + (int)r.height; }

        public static string Offsets()
        {
            RectOffset offset = new RectOffset(1, 2, 3, 4);
            Rect rect = new Rect(10, 10, 100, 100);
            RectOffset bare = (RectOffset)FormatterServices.GetUninitializedObject(typeof(RectOffset));
            return Text(offset.Add(rect)) + "|" + Text(offset.Remove(rect)) + "|" + offset.horizontal + " " + offset.vertical + "|" +
                Raised(() => { int left = bare.left; }) + "|" + Raised(() => bare.Add(rect));
        }

        static GUILayer s_Layer;
        static GUITexture s_Element;

        // On a 200 x 100 screen: an element of 20 x 20 pixels around the middle of the
        // screen, measured against the screen and against a camera on its left half,
        // hit at its left and bottom edges but not its right and top ones; the texture
        // element's accessors, the border handed out as a copy and the refusals.
        public static string Elements()
        {
            Camera half = new GameObject("half").AddComponent<Camera>();
            half.rect = new Rect(0, 0, 0.5f, 1);
            Camera full = new GameObject("full").AddComponent<Camera>();
            s_Layer = full.gameObject.AddComponent<GUILayer>();
            var gameObject = new GameObject("element");
            gameObject.transform.position = new Vector3(0.5f, 0.5f, 0);
            gameObject.transform.localScale = Vector3.zero;
            GUITexture element = gameObject.AddComponent<GUITexture>();
            s_Element = element;
            element.pixelInset = new Rect(-10, -10, 20, 20);
            string text = Text(element.GetScreenRect()) + " " + Text(element.GetScreenRect(half)) + " " + Text(element.pixelInset) + " | " +
                element.HitTest(new Vector3(90, 40, 0)) + " " + element.HitTest(new Vector3(110, 50, 0)) + " " +
                element.HitTest(new Vector3(49.5f, 40, 0), half) + " " + element.HitTest(new Vector3(45, 60, 0), half) + " | ";

            Color tint = element.color;
            element.color = new Color(0.25f, 0.5f, 0.75f, 2);
            Color set = element.color;
            text += (int)(tint.r * 100) + " " + (int)(tint.a * 100) + " " + (int)(set.g * 100) + " " + (int)(set.a * 100) + " | ";

            var texture = new Texture2D(4, 4);
            text += (element.texture == null) + " ";
            element.texture = texture;
            text += (element.texture == texture) + " ";
            element.texture = null;
            text += (element.texture == null) + " | ";

            RectOffset border = element.border;
            text += border.left + " " + border.bottom + " ";
            element.border = new RectOffset(1, 2, 3, 4);
            RectOffset copy = element.border;
            copy.left = 9;
            text += copy.left + " " + element.border.left + " " + element.border.right + " " + element.border.top + " " + element.border.bottom + " | ";
            RectOffset bare = (RectOffset)FormatterServices.GetUninitializedObject(typeof(RectOffset));
            text += Raised(() => element.border = null) + " " + Raised(() => element.border = bare) + " | ";

            text += (s_Layer.HitTest(new Vector3(100, 50, 0)) == null);
            QuarnEngine.Object.DestroyImmediate(half.gameObject);
            QuarnEngine.Object.DestroyImmediate(texture);
            return text;
        }

        // After a layer has rendered: the element under the middle, nothing beside it or
        // outside the screen; a destroyed element refuses its calls.
        public static string LayerAfterRender()
        {
            GUIElement hit = s_Layer.HitTest(new Vector3(100, 50, 0));
            string text = (hit == s_Element) + " " + (s_Layer.HitTest(new Vector3(150, 50, 0)) == null) + " " +
                (s_Layer.HitTest(new Vector3(250, 50, 0)) == null) + " | ";
            GUITexture element = s_Element;
            QuarnEngine.Object.DestroyImmediate(element.gameObject);
            QuarnEngine.Object.DestroyImmediate(s_Layer.gameObject);
            text += Raised(() => { Color c = element.color; }) + " " + Raised(() => element.GetScreenRect()) + " " + Raised(() => s_Layer.HitTest(Vector3.zero));
            s_Layer = null;
            s_Element = null;
            return text;
        }

        public static string GizmoState()
        {
            Gizmos.color = new Color(0.5f, 0, 0, 0);
            Matrix4x4 scaled = new Matrix4x4();
            scaled.m00 = 2;
            Gizmos.matrix = scaled;
            Gizmos.DrawLine(Vector3.zero, new Vector3(1, 1, 1));
            Gizmos.DrawSphere(Vector3.zero, 2);
            Color c = Gizmos.color;
            Matrix4x4 m = Gizmos.matrix;
            return (c.r == 1 && c.g == 1 && c.b == 1 && c.a == 1) + " " + (m.m00 == 1 && m.m11 == 1 && m.m22 == 1 && m.m33 == 1 && m.m01 == 0 && m.m30 == 0);
        }
    }
}

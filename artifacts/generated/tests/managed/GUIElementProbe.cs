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

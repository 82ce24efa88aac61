using System;
using System.Collections.Generic;
using QuarnEngine;

namespace QuarnTests
{
    // Plain values and the engine's value structs in JSON.
    public class JsonValues
    {
        public bool flag = true;
        public byte small = 1;
        public char letter = 'A';
        public int number = 5;
        public long wide = -3;
        public float fraction = 0.1f;
        public string text;
        public Rect rect = new Rect(1, 2, 3, 4);
        public Matrix4x4 matrix;
        public Color32 tint = new Color32(1, 2, 3, 4);
        public LayerMask mask = 32;
        public Vector3 point = new Vector3(1, 2, 3);
        public string Describe()
        {
            return flag + " " + small + " " + (int)letter + " " + number + " " + wide + " " + (text == null ? "null" : "'" + text + "'") + " " +
                (int)rect.x + "," + (int)rect.height + " " + (int)matrix.m01 + "," + (int)matrix.m10 + " " + tint.r + "," + tint.a + " " +
                mask.value + " " + (int)point.x + "," + (int)point.y + "," + (int)point.z;
        }
    }

    public class JsonArrays
    {
        public int[] ints = new int[] { 1, 2, 3 };
        public int[] nullInts;
        public List<int> list = new List<int>(8) { 1, 2, 3 };
        public List<float> nullList;
        public bool[] flags = new bool[] { true, false };
        public string[] names = new string[] { "a", null };
        public Vector3[] points = new Vector3[] { new Vector3(4, 5, 6) };
        public WithBuffer buffer;
        public Inner[] inners = new Inner[] { null };
        public int[] Ints() { return ints; }
        public string Describe()
        {
            string text = "ints";
            if (ints == null) text += " null"; else foreach (int each in ints) text += " " + each;
            text += " | nullInts " + (nullInts == null ? "null" : nullInts.Length.ToString());
            text += " | list " + list.Count + ":";
            foreach (int each in list) text += " " + each;
            text += " | nullList " + (nullList == null ? "null" : nullList.Count.ToString());
            text += " | points " + points.Length + ":" + (points.Length > 0 ? (int)points[0].x + "," + (int)points[0].y + "," + (int)points[0].z : "");
            text += " | buffer " + buffer.Describe();
            text += " | inners " + inners.Length + ":" + (inners.Length > 0 && inners[0] != null ? inners[0].a + "," + inners[0].v.s : "null");
            return text;
        }
    }

    public class JsonStructArrays
    {
        public Rect[] rects = new Rect[] { new Rect(1, 2, 3, 4) };
        public LayerMask[] masks = new LayerMask[] { 32, 32 };
        public string Describe() { return (int)rects[0].width + " " + masks[0].value + "," + masks[1].value; }
    }

    // Rotations and matrices whose elements a read makes new.
    public class JsonTurnArrays
    {
        public Quaternion[] turns;
        public Matrix4x4[] matrices;
        public string Describe()
        {
            string text = "turns";
            if (turns != null) foreach (Quaternion q in turns) text += " " + q.x + "," + q.y + "," + q.z + "," + q.w;
            text += " | matrices";
            if (matrices != null) foreach (Matrix4x4 m in matrices) text += " " + m.m00 + "," + m.m01 + "," + m.m11 + "," + m.m22 + "," + m.m33;
            return text;
        }
    }

    [Serializable] public class JsonNested : ISerializationCallbackReceiver
    {
        public static int Before, After;
        public int a = 1;
        public void OnBeforeSerialize() { ++Before; }
        public void OnAfterDeserialize() { ++After; }
    }

    public class JsonHolder : ISerializationCallbackReceiver
    {
        public static int Before, After;
        public JsonNested nested;
        public InnerValue inline;
        public int last = 2;
        public void OnBeforeSerialize() { ++Before; }
        public void OnAfterDeserialize() { ++After; }
        public static string Counts()
        {
            string text = Before + " " + After + " " + JsonNested.Before + " " + JsonNested.After;
            Before = After = JsonNested.Before = JsonNested.After = 0;
            return text;
        }
        public string Describe() { return (nested == null ? "null" : nested.a.ToString()) + " " + inline.s + " " + last; }
    }

    public class JsonReferences
    {
        public Transform place;
        public GameObject[] objects;
        public string Describe()
        {
            string text = place == null ? "null" : place.name;
            text += " |";
            if (objects != null) foreach (GameObject each in objects) text += " " + (each == null ? "null" : each.name);
            return text;
        }
    }

    // The engine classes whose objects own a native record.
    public class JsonCurves
    {
        public AnimationCurve curve;
        public Gradient[] gradients = new Gradient[] { new Gradient(), new Gradient(), new Gradient() };
        public RectOffset[] offsets = new RectOffset[] { null };
        public string Describe()
        {
            return (curve == null ? "null" : "curve") + " | gradients " + gradients.Length + " | offsets " + offsets.Length + ":" +
                (offsets.Length > 0 && offsets[0] != null ? "made" : "null");
        }
    }

    [Serializable] public class JsonMaskHolder { public LayerMask mask; }

    public class JsonMasks
    {
        public JsonMaskHolder holder = new JsonMaskHolder();
        public LayerMask mask;
        public string Describe() { return mask.value + " " + holder.mask.value; }
    }

    public class JsonStyles
    {
        public TestStyle style;
        public TestStyle[] styles;
    }

    public abstract class JsonAbstract { public int a; }
    public class JsonEmpty { }
    public struct JsonPair { public int x; public float y; }
    public class JsonScript : MonoBehaviour { public int count = 4; }

    public static class JsonProbe
    {
        static string Caught(Action action)
        {
            try { action(); return "none"; }
            catch (ArgumentNullException e) { return "ArgumentNullException:" + e.ParamName; }
            catch (ArgumentException e) { return "ArgumentException:" + e.Message; }
        }

        // The script-facing cases of JsonUtility, one line each.
        public static string UtilityCases()
        {
            var lines = new List<string>();
            lines.Add("null:'" + JsonUtility.ToJson(null) + "','" + JsonUtility.ToJson(null, true) + "'");
            lines.Add("pair:" + JsonUtility.ToJson(new JsonPair { x = 3, y = 0.5f }));
            JsonPair pair = JsonUtility.FromJson<JsonPair>("{\"x\":7,\"y\":1.5}");
            lines.Add("boxed:" + pair.x + "," + (int)(pair.y * 10));
            lines.Add("empty:" + (JsonUtility.FromJson("", null) == null) + "," + (JsonUtility.FromJson(null, typeof(JsonPair)) == null));
            lines.Add(Caught(() => JsonUtility.FromJson("{}", null)));
            lines.Add(Caught(() => JsonUtility.FromJson("{}", typeof(JsonAbstract))));
            lines.Add(Caught(() => JsonUtility.FromJson("{}", typeof(JsonScript))));
            lines.Add(Caught(() => JsonUtility.FromJson("[1,2]", typeof(JsonPair))));
            lines.Add(Caught(() => JsonUtility.FromJson("{}x", typeof(JsonPair))));
            lines.Add(Caught(() => JsonUtility.FromJson("  ", typeof(JsonPair))));
            lines.Add(Caught(() => JsonUtility.FromJsonOverwrite("", null)));
            lines.Add(Caught(() => JsonUtility.FromJsonOverwrite("{}", null)));
            var go = new GameObject("g");
            lines.Add(Caught(() => JsonUtility.ToJson(go)));
            lines.Add(Caught(() => JsonUtility.FromJsonOverwrite("{}", go)));
            var script = (JsonScript)go.AddComponent(typeof(JsonScript));
            lines.Add("script:" + JsonUtility.ToJson(script));
            JsonUtility.FromJsonOverwrite("{\"count\":9}", script);
            lines.Add("overwritten:" + script.count);
            var values = new JsonValues { number = 11 };
            lines.Add(Caught(() => JsonUtility.FromJsonOverwrite("{\"number\":3,", values)) + " kept " + values.number);
            JsonHolder.Counts();
            var holder = new JsonHolder();
            JsonUtility.FromJsonOverwrite(JsonUtility.ToJson(holder), holder);
            lines.Add("callbacks:" + JsonHolder.Counts());
            return string.Join("\n", lines.ToArray());
        }
    }
}

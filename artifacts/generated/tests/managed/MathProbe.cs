// Script-side cases of the math handles (gradients), each result as text.
using System;
using System.Collections.Generic;
using System.Reflection;
using QuarnEngine;

namespace QuarnTests
{
    public static class MathProbe
    {
        static string Run(Action action)
        {
            try { action(); return "none"; }
            catch (Exception e) { return e.GetType().Name + ":" + e.Message; }
        }
        // Values in thousandths: the test runtime formats no floats.
        static string F(float v) { return ((int)Math.Round(v * 1000)).ToString(); }
        static string Text(Color c) { return F(c.r) + " " + F(c.g) + " " + F(c.b) + " " + F(c.a); }
        static string Keys(Gradient g)
        {
            string text = "";
            foreach (GradientColorKey key in g.colorKeys)
                text += Text(key.color) + "@" + F(key.time) + ";";
            foreach (GradientAlphaKey key in g.alphaKeys)
                text += F(key.alpha) + "@" + F(key.time) + ";";
            return text;
        }

        // The default keys; blend and fixed evaluation with times outside 0..1 clamped;
        // keys handed out sorted with alpha 1 on colour keys.
        public static string GradientKeys()
        {
            Gradient g = new Gradient();
            string text = Keys(g) + " " + (int)g.mode + " | ";
            g.SetKeys(new[] { new GradientColorKey(new Color(0, 0, 1, 0.25f), 1), new GradientColorKey(new Color(1, 0, 0), 0) },
                new[] { new GradientAlphaKey(1, 0), new GradientAlphaKey(0, 1) });
            text += Keys(g) + " | ";
            text += Text(g.Evaluate(0.5f)) + " / " + Text(g.Evaluate(-3)) + " / " + Text(g.Evaluate(7)) + " | ";
            g.mode = GradientMode.Fixed;
            text += (int)g.mode + " " + Text(g.Evaluate(0.5f)) + " / " + Text(g.Evaluate(0)) + " | ";
            g.colorKeys = new[] { new GradientColorKey(new Color(0, 1, 0), 0.5f) };
            g.alphaKeys = new[] { new GradientAlphaKey(0.5f, 0.2f), new GradientAlphaKey(1, 0.4f), new GradientAlphaKey(0.75f, 0.3f) };
            return text + g.colorKeys.Length + " " + Text(g.Evaluate(0.9f)) + " " + F(g.alphaKeys[1].alpha);
        }

        // Null and oversized key arrays log and change nothing, checked before the gradient
        // itself (SetKeys stops at the first failing array); a gradient without native record raises "GetRef".
        public static string GradientRefusals()
        {
            Gradient g = new Gradient();
            g.SetKeys(new[] { new GradientColorKey(new Color(1, 0, 0), 0), new GradientColorKey(new Color(0, 0, 1), 1) },
                new[] { new GradientAlphaKey(1, 0), new GradientAlphaKey(1, 1) });
            string before = Keys(g);
            g.colorKeys = new GradientColorKey[9];
            g.alphaKeys = new GradientAlphaKey[12];
            g.colorKeys = null;
            g.SetKeys(new GradientColorKey[2], null);
            g.SetKeys(null, new GradientAlphaKey[9]);
            string text = (Keys(g) == before) + " ";
            g.colorKeys = new GradientColorKey[8];
            text += g.colorKeys.Length + " | ";
            FieldInfo field = typeof(Gradient).GetField("m_Ptr", BindingFlags.NonPublic | BindingFlags.Instance);
            object native = field.GetValue(g);
            field.SetValue(g, IntPtr.Zero);
            text += Run(() => g.Evaluate(0)) + " " + Run(() => { GradientMode m = g.mode; }) + " " + Run(() => g.colorKeys = null) + " " +
                Run(() => g.alphaKeys = new GradientAlphaKey[2]);
            field.SetValue(g, native);
            return text;
        }

        // Mathf's integer and half-float answers at their edges.
        public static string MathfValues()
        {
            string text = "";
            foreach (int v in new[] { 3, 5, 6, 0, 1024, 1025 })
                text += Mathf.ClosestPowerOfTwo(v) + " ";
            text += Mathf.NextPowerOfTwo(0) + " " + Mathf.NextPowerOfTwo(1000) + " " + Mathf.IsPowerOfTwo(0) + " " + Mathf.IsPowerOfTwo(6) + " | ";
            foreach (float f in new[] { 1.0f, 65504.0f, 65520.0f, -2.0f, 0.000061035156f })
                text += ((int)Mathf.FloatToHalf(f)).ToString("X4") + " ";
            bool roundTrip = true;
            for (int h = 0; h < 0x7C00; h += 7)
                roundTrip &= Mathf.FloatToHalf(Mathf.HalfToFloat((ushort)h)) == h;
            text += roundTrip + " | " + (Mathf.GammaToLinearSpace(1) == 1) + " " + (Mathf.LinearToGammaSpace(1) == 1) + " " +
                (Mathf.LinearToGammaSpace(-1) == 0) + " " + F(Mathf.GammaToLinearSpace(0.5f));
            return text;
        }

        // Rotations: the conjugate as inverse, a zero axis and a zero view give the
        // identity (the view logs); a singular matrix inverts to zeros.
        public static string Rotations()
        {
            Quaternion q = Quaternion.Inverse(new Quaternion(0, 0, 2, 2));
            Quaternion zeroAxis = Quaternion.AngleAxis(90, Vector3.zero);
            Quaternion look = Quaternion.LookRotation(Vector3.zero);
            // As long as the smallest view that counts, along up: the turn of +z onto it.
            Quaternion shortLook = Quaternion.LookRotation(new Vector3(0, 1e-5f, 0), Vector3.up);
            Quaternion quarter = Quaternion.AngleAxis(90, new Vector3(0, 2, 0));
            Quaternion lerp = Quaternion.Lerp(Quaternion.identity, new Quaternion(0, 0, 0, -1), 0.5f);
            string text = F(q.z) + " " + F(q.w) + " | " + F(zeroAxis.w) + " " + F(look.w) + " " + F(shortLook.x) + " " + F(shortLook.w) + " | " + F(quarter.y) + " " + F(quarter.w) + " " + F(lerp.w) + " | ";
            Matrix4x4 singular = new Matrix4x4();
            Matrix4x4 result = Matrix4x4.identity;
            text += Matrix4x4.Inverse3DAffine(singular, ref result) + " " + F(result.m00) + " " + F(Matrix4x4.identity.determinant) + " " +
                Matrix4x4.identity.isIdentity + " | ";
            Bounds box = new Bounds(Vector3.zero, new Vector3(2, 2, 2));
            float distance;
            text += box.IntersectRay(new Ray(new Vector3(0, 0, -5), Vector3.forward), out distance) + " " + F(distance) + " " +
                box.Contains(new Vector3(0.5f, 0, 0)) + " " + F(box.SqrDistance(new Vector3(3, 0, 0)));
            return text;
        }

        // Curve keys: added smoothed, read, moved and removed; index checks before the
        // curve's own check; the wrap modes' script numbers.
        public static string Curves()
        {
            AnimationCurve curve = new AnimationCurve(new Keyframe(0, 0), new Keyframe(1, 2));
            string text = curve.length + " " + F(curve.Evaluate(0.5f)) + " " + curve.AddKey(0.5f, 5) + " " + curve.AddKey(0.5f, 6) + " " + curve.length + " | ";
            text += Run(() => { Keyframe k = curve[3]; }) + " " + Run(() => curve.RemoveKey(-1)) + " " + Run(() => curve.SmoothTangents(9, 0)) + " | ";
            curve.MoveKey(0, new Keyframe(2, 1));
            curve.RemoveKey(0);
            text += curve.length + " " + F(curve.keys[1].time) + " | ";
            curve.preWrapMode = 1;
            curve.postWrapMode = 2;
            text += curve.preWrapMode + " " + curve.postWrapMode + " | ";
            FieldInfo field = typeof(AnimationCurve).GetField("m_Ptr", BindingFlags.NonPublic | BindingFlags.Instance);
            object native = field.GetValue(curve);
            field.SetValue(curve, IntPtr.Zero);
            text += Run(() => { Keyframe k = curve[-1]; }) + " " + Run(() => { Keyframe k = curve[0]; }) + " " + Run(() => curve.Evaluate(0));
            field.SetValue(curve, native);
            return text;
        }

        // Names as ids (ASCII, non-ASCII, empty and null), then the simplified line as
        // indexes and as points, written into lists whose arrays are reused when long enough.
        public static string NamesAndLines()
        {
            string text = "";
            FieldInfo id = typeof(PropertyName).GetField("id", BindingFlags.NonPublic | BindingFlags.Instance);
            foreach (string name in new[] { "abc", "_MainTex", "\u00e9", "", null })
                text += id.GetValue(PropertyNameUtils.PropertyNameFromString(name)) + " ";
            List<Vector3> points = new List<Vector3> { new Vector3(0, 0, 0), new Vector3(1, 0.1f, 0), new Vector3(2, 0, 0), new Vector3(3, 5, 0) };
            List<int> keep = new List<int>(16);
            keep.Add(99);
            LineUtility.Simplify(points, 0.5f, keep);
            text += "| " + keep.Count + ":";
            foreach (int i in keep)
                text += " " + i;
            List<Vector2> flat = new List<Vector2> { new Vector2(0, 0), new Vector2(1, 0), new Vector2(2, 0) };
            List<Vector2> simplified = new List<Vector2>();
            LineUtility.Simplify(flat, 0.1f, simplified);
            text += " | " + simplified.Count + " " + F(simplified[1].x) + " | " + Run(() => LineUtility.Simplify(points, 1, (List<int>)null));
            return text;
        }
    }
}

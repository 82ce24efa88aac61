// Script-side cases of the math handles (gradients), each result as text.
using System;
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
    }
}

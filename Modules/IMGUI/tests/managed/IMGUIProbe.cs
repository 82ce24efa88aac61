// Script-side cases of the immediate-mode GUI's script calls; each returns what it saw.
using System;
using System.Reflection;
using QuarnEngine;

namespace QuarnTests
{
    public static class IMGUIProbe
    {
        static string Raised(Action action)
        {
            try
            {
                action();
                return "none";
            }
            catch (TargetInvocationException e)
            {
                return e.InnerException.GetType().Name + ":" + e.InnerException.Message;
            }
            catch (Exception e)
            {
                return e.GetType().Name + ":" + e.Message;
            }
        }

        static object CallHidden(Type type, string name, object target, params object[] arguments)
        {
            MethodInfo method = type.GetMethod(name, BindingFlags.NonPublic | BindingFlags.Public | BindingFlags.Static | BindingFlags.Instance);
            return method.Invoke(target, arguments);
        }

        // Ending a layout group that was never begun raises instead of closing the
        // behaviour's own top group.
        public static string LayoutWithoutBegin()
        {
            return Raised(() => GUILayout.EndVertical()).Split(':')[0] + "|" + Raised(() => GUILayout.EndArea()).Split(':')[0];
        }

        public static string EventFields()
        {
            Event e = new Event(0);
            string fresh = e.rawType + "|" + (e.commandName == "" ? "empty" : e.commandName);
            e.type = (EventType)(-1);
            string minusOne = ((int)e.rawType).ToString();
            e.Use();
            string used = ((int)e.rawType).ToString();
            e.commandName = "";
            string emptyName = e.commandName == "" ? "empty" : "set";
            e.commandName = "Copy";
            Event copy = new Event(e);
            copy.commandName = "Paste";
            string names = e.commandName + "/" + copy.commandName;
            e.mousePosition = new Vector2(3, 4);
            string position = e.mousePosition.x + "," + e.mousePosition.y;
            e.Dispose();
            copy.Dispose();
            return fresh + "|" + minusOne + "|" + used + "|" + emptyName + "|" + names + "|" + position;
        }

        public static string EventAfterCleanup()
        {
            Event e = new Event(0);
            e.Dispose();
            string second = Raised(() => e.Dispose());
            string read = Raised(() => { int b = e.button; });
            string write = Raised(() => e.Use());
            string copy = Raised(() => new Event(e));
            return second + "|" + read + "|" + write + "|" + copy;
        }

        // Every value is stored; a display without a context leaves the event's type as
        // it is.
        public static string DisplayIndexRange()
        {
            Event e = new Event(0);
            string result = "";
            foreach (int index in new[] { 9, -1, 7, 0 })
            {
                string raised = Raised(() => e.displayIndex = index);
                result += raised + ":" + e.displayIndex + ":" + e.type + "|";
            }
            e.Dispose();
            return result;
        }

        // A context told to work on a script's event gets a record of its own back when
        // that event is cleaned up, so the next event does not reach freed memory.
        public static string ContextAfterEventCleanup()
        {
            Event e = new Event(0);
            e.commandName = "Held";
            CallHidden(typeof(Event), "Internal_SetNativeEvent", null, e.m_PtrValue());
            e.Dispose();
            return "released";
        }

        public static string StyleAfterCleanup()
        {
            GUIStyle style = new GUIStyle();
            style.wordWrap = true;
            string defaults = style.richText + "|" + style.stretchWidth + "|" + style.stretchHeight + "|" + style.normal.textColor.a + "|" + style.wordWrap;
            style.Release();
            string second = Raised(() => style.Release());
            string read = Raised(() => { bool w = style.wordWrap; });
            string lineHeight = Raised(() => { float h = style.lineHeight; });
            string copy = Raised(() => new GUIStyle(style));
            return defaults + "|" + second + "|" + read + "|" + lineHeight + "|" + copy;
        }

        public static string StyleIndexRange()
        {
            GUIStyle style = new GUIStyle();
            string state = Raised(() => CallHidden(typeof(GUIStyle), "INTERNAL_CALL_GetStyleStatePtr", null, style, 8));
            string offset = Raised(() => CallHidden(typeof(GUIStyle), "INTERNAL_CALL_GetRectOffsetPtr", null, style, -1));
            string inRange = Raised(() => CallHidden(typeof(GUIStyle), "INTERNAL_CALL_GetRectOffsetPtr", null, style, 3));
            style.padding = new RectOffset(1, 2, 3, 4);
            string padding = style.padding.left + "," + style.padding.right + "," + style.padding.top + "," + style.padding.bottom;
            GUIStyle copy = new GUIStyle(style);
            copy.name = "copy";
            style.name = "source";
            string names = style.name + "/" + copy.name;
            style.Release();
            copy.Release();
            return state.Split(':')[0] + "|" + offset.Split(':')[0] + "|" + inRange + "|" + padding + "|" + names;
        }

        // Each name set on a style reads back whole: "same" for every one, whatever
        // NUL characters it holds.
        public static string StyleNamesRoundTrip()
        {
            string[] names = { "plain", "a\0b", "ab\0", "\0b", "\u00e9\0\u00fc", "" };
            GUIStyle style = new GUIStyle();
            string seen = "";
            foreach (string name in names)
            {
                style.name = name;
                string back = style.name;
                seen += (seen.Length == 0 ? "" : "|") + (back == name ? "same" : back.Length + "/" + name.Length);
            }
            style.Release();
            return seen;
        }

        public static string NullContent()
        {
            GUI.Label(new Rect(0, 0, 10, 10), (GUIContent)null, new GUIStyle());
            return "drawn";
        }

        public static string Utility()
        {
            // The default skin is looked up once per domain: look again here.
            typeof(GUI).GetField("s_DefaultSkinLooked", BindingFlags.NonPublic | BindingFlags.Static).SetValue(null, false);
            int a = GUIUtility.GetControlID(FocusType.Keyboard);
            int b = GUIUtility.GetControlID(FocusType.Keyboard);
            GUIUtility.hotControl = 5;
            return (b - a) + "|" + GUIUtility.hotControl + "|" + GUIUtility.pixelsPerPoint + "|" + (GUI.skin == null ? "noskin" : "skin");
        }
    }

    static class EventExtensions
    {
        public static IntPtr m_PtrValue(this Event e)
        {
            return (IntPtr)typeof(Event).GetField("m_Ptr", BindingFlags.NonPublic | BindingFlags.Instance).GetValue(e);
        }
    }
}

namespace QuarnTests
{
    // A menu as a game draws it: a box, a label, a button and a toggle, in one OnGUI.
    public class MenuProbe : MonoBehaviour
    {
        public static int clicks;
        public static int repaints;
        public static string label = "Score 0";
        public static bool sound;

        void OnGUI()
        {
            GUI.Box(new Rect(10, 10, 180, 150), "Menu");
            GUI.Label(new Rect(20, 15, 160, 20), label);
            if (GUI.Button(new Rect(20, 40, 160, 30), "Start"))
            {
                clicks++;
                label = "Started";
            }
            sound = GUI.Toggle(new Rect(20, 80, 160, 20), sound, "Sound");
            if (Event.current.type == EventType.Repaint)
                repaints++;
        }

        public static string Seen() { return clicks + "|" + repaints + "|" + label + "|" + sound; }
    }

    // Controls placed by layout inside an area: a label and a button one under the
    // other, then a row of two buttons pushed apart by a flexible space.
    public class LayoutProbe : MonoBehaviour
    {
        public static string rects = "";
        public static string clicked = "";

        static string Last()
        {
            Rect r = GUILayoutUtility.GetLastRect();
            return r.x + "," + r.y + "," + r.width + "," + r.height;
        }

        void OnGUI()
        {
            bool repaint = Event.current.type == EventType.Repaint;
            string seen = "";
            GUILayout.BeginArea(new Rect(10, 10, 200, 200));
            GUILayout.Label("Title", GUILayout.Height(20));
            seen += Last() + " ";
            if (GUILayout.Button("Go", GUILayout.Height(30)))
                clicked += "Go";
            seen += Last() + " ";
            GUILayout.BeginHorizontal();
            if (GUILayout.Button("L", GUILayout.Width(50), GUILayout.Height(20)))
                clicked += "L";
            seen += Last() + " ";
            GUILayout.FlexibleSpace();
            if (GUILayout.Button("R", GUILayout.Width(60), GUILayout.Height(20)))
                clicked += "R";
            seen += Last();
            GUILayout.EndHorizontal();
            GUILayout.EndArea();
            if (repaint)
                rects = seen;
        }

        public static string Seen() { return rects + "|" + clicked; }
    }


    // A window whose controls are placed by layout: a button filling the window's width
    // inside the window style's padding, in window coordinates.
    public class LayoutWindowProbe : MonoBehaviour
    {
        public static string rect = "";
        public static int clicks;

        void OnGUI()
        {
            GUILayout.Window(7, new Rect(50, 50, 120, 100), DoWindow, "W");
        }

        static void DoWindow(int id)
        {
            if (GUILayout.Button("In", GUILayout.Height(20)))
                clicks++;
            if (Event.current.type == EventType.Repaint)
            {
                Rect r = GUILayoutUtility.GetLastRect();
                rect = id + ":" + r.x + "," + r.y + "," + r.width + "," + r.height;
            }
        }

        public static string Seen() { return rect + "|" + clicks; }
    }

    // A word-wrapped label laid out in a narrow area above a button: the label takes the
    // area's width and the height of its text wrapped at it, and the button sits below.
    public class WrapLayoutProbe : MonoBehaviour
    {
        public static string rects = "";
        static GUIStyle s_Wrapped;

        static string Last()
        {
            Rect r = GUILayoutUtility.GetLastRect();
            return r.x + "," + r.y + "," + r.width + "," + r.height;
        }

        void OnGUI()
        {
            if (s_Wrapped == null)
                s_Wrapped = new GUIStyle { wordWrap = true, stretchWidth = true };
            bool repaint = Event.current.type == EventType.Repaint;
            string seen = "";
            GUILayout.BeginArea(new Rect(0, 0, 70, 200));
            GUILayout.Label("aaaa bbbb cccc dddd", s_Wrapped);
            seen += Last() + " ";
            GUILayout.Button("Go", GUILayout.Height(10));
            seen += Last();
            GUILayout.EndArea();
            if (repaint)
                rects = seen;
        }

        public static string Seen() { return rects; }
    }

    // Script fields of the engine's serializable GUIContent: a field of it is stored as
    // a nested class, and a class deriving from it stores the engine class's fields first.
    public class HoldsContent
    {
        public GUIContent label = new GUIContent("hi");
        public LabelledContent labelled = new LabelledContent();
        public int tail = 3;
    }

    [Serializable]
    public class LabelledContent : GUIContent
    {
        public int extra = 7;
    }
}

// QuarnEngine.GUI: the immediate-mode controls scripts call from OnGUI, with the skin
// they draw with; StylePainter and GUISettings.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    public class GUI
    {
        static GUISkin s_Skin;
        static GUISkin s_DefaultSkin;
        static bool s_DefaultSkinLooked;
        static GUIStyle[] s_Fallback;
        static readonly int s_BoxHash = "Box".GetHashCode();
        static readonly int s_ToggleHash = "Toggle".GetHashCode();

        // The skin controls draw with: the one set by script, else the default skin.
        public static GUISkin skin
        {
            get
            {
                if (s_Skin != null)
                    return s_Skin;
                if (!s_DefaultSkinLooked || s_DefaultSkin == null)
                {
                    // Looked up once; a missing default skin is reported once.
                    if (!s_DefaultSkinLooked)
                        s_DefaultSkin = GUIUtility.GetDefaultSkin();
                    s_DefaultSkinLooked = true;
                }
                return s_DefaultSkin;
            }
            set { s_Skin = value; }
        }

        // Styles with the built-in font and no backgrounds, for a player without the
        // default skin.
        internal static GUIStyle FallbackStyle(int index)
        {
            if (s_Fallback == null)
            {
                s_Fallback = new GUIStyle[5];
                for (int i = 0; i < s_Fallback.Length; ++i)
                {
                    s_Fallback[i] = new GUIStyle();
                    s_Fallback[i].padding = new RectOffset(4, 4, 3, 3);
                    s_Fallback[i].normal.textColor = new Color(1.0f, 1.0f, 1.0f, 1.0f);
                    s_Fallback[i].alignment = i == 1 || i == 3 ? TextAnchor.MiddleLeft : TextAnchor.MiddleCenter;
                }
            }
            return s_Fallback[index];
        }

        static GUIStyle BoxStyle { get { GUISkin s = skin; return s != null ? s.box : FallbackStyle(0); } }
        static GUIStyle LabelStyle { get { GUISkin s = skin; return s != null ? s.label : FallbackStyle(1); } }
        static GUIStyle ButtonStyle { get { GUISkin s = skin; return s != null ? s.button : FallbackStyle(2); } }
        static GUIStyle ToggleStyle { get { GUISkin s = skin; return s != null ? s.toggle : FallbackStyle(3); } }

        public static Color color { get { Color c; INTERNAL_get_color(out c); return c; } set { INTERNAL_set_color(ref value); } }
        public static Color backgroundColor { get { Color c; INTERNAL_get_backgroundColor(out c); return c; } set { INTERNAL_set_backgroundColor(ref value); } }
        public static Color contentColor { get { Color c; INTERNAL_get_contentColor(out c); return c; } set { INTERNAL_set_contentColor(ref value); } }
        public static extern bool changed { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern bool enabled { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern int depth { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static string tooltip { get { return Internal_GetTooltip() ?? string.Empty; } set { Internal_SetTooltip(value); } }
        public static Matrix4x4 matrix { get { return GUIClip.GetMatrix(); } set { GUIClip.SetMatrix(value); } }

        public static void Label(Rect position, string text) { Label(position, GUIContent.Temp(text), LabelStyle); }
        public static void Label(Rect position, GUIContent content) { Label(position, content, LabelStyle); }
        public static void Label(Rect position, string text, GUIStyle style) { Label(position, GUIContent.Temp(text), style); }
        public static void Label(Rect position, GUIContent content, GUIStyle style) { INTERNAL_CALL_DoLabel(ref position, content, style.NativePointer); }

        public static void Box(Rect position, string text) { Box(position, GUIContent.Temp(text), BoxStyle); }
        public static void Box(Rect position, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_BoxHash, FocusType.Passive);
            if (Event.current != null && Event.current.type == EventType.Repaint)
                style.Draw(position, content, id, false);
        }

        public static bool Button(Rect position, string text) { return Button(position, GUIContent.Temp(text), ButtonStyle); }
        public static bool Button(Rect position, GUIContent content) { return Button(position, content, ButtonStyle); }
        public static bool Button(Rect position, string text, GUIStyle style) { return Button(position, GUIContent.Temp(text), style); }
        public static bool Button(Rect position, GUIContent content, GUIStyle style) { return INTERNAL_CALL_DoButton(ref position, content, style.NativePointer); }

        public static bool Toggle(Rect position, bool value, string text) { return Toggle(position, value, GUIContent.Temp(text), ToggleStyle); }
        public static bool Toggle(Rect position, bool value, GUIContent content) { return Toggle(position, value, content, ToggleStyle); }
        public static bool Toggle(Rect position, bool value, GUIContent content, GUIStyle style)
        {
            int id = GUIUtility.GetControlID(s_ToggleHash, FocusType.Passive, position);
            return INTERNAL_CALL_DoToggle(ref position, id, value, content, style.NativePointer);
        }

        public delegate void WindowFunction(int id);

        public static Rect Window(int id, Rect clientRect, WindowFunction func, string text)
        {
            GUISkin s = skin;
            return Window(id, clientRect, func, new GUIContent(text), s != null ? s.window : FallbackStyle(4));
        }
        public static Rect Window(int id, Rect clientRect, WindowFunction func, GUIContent title, GUIStyle style)
        {
            Rect result;
            INTERNAL_CALL_Internal_DoWindow(id, GUIUtility.s_OriginalID, ref clientRect, func, title, style, skin, true, out result);
            return result;
        }
        public static Rect ModalWindow(int id, Rect clientRect, WindowFunction func, string text)
        {
            GUISkin s = skin;
            Rect result;
            INTERNAL_CALL_Internal_DoModalWindow(id, GUIUtility.s_OriginalID, ref clientRect, func, new GUIContent(text), s != null ? s.window : FallbackStyle(4), s, out result);
            return result;
        }
        public static void DragWindow(Rect position) { INTERNAL_CALL_DragWindow(ref position); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BringWindowToFront(int windowID);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BringWindowToBack(int windowID);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void FocusWindow(int windowID);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UnfocusWindow();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_BeginWindows();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_EndWindows();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_DoWindow(int id, int instanceID, ref Rect clientRect, WindowFunction func, GUIContent title, GUIStyle style, GUISkin skin, bool forceRectOnLayout, out Rect value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_DoModalWindow(int id, int instanceID, ref Rect clientRect, WindowFunction func, GUIContent content, GUIStyle style, GUISkin skin, out Rect value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_DragWindow(ref Rect position);

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetNextControlName(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string GetNameOfFocusedControl();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void FocusControl(string name);

        // Runs a window's function inside its clip (called by native code), with the skin
        // the window was declared with.
        internal static void CallWindowDelegate(Delegate function, int id, int instanceID, GUISkin skin, int forceRect, float width, float height, GUIStyle style)
        {
            WindowFunction window = function as WindowFunction;
            if (window == null)
                return;
            GUISkin outer = s_Skin;
            s_Skin = skin;
            try
            {
                window(id);
            }
            finally
            {
                s_Skin = outer;
            }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_color(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_color(ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_backgroundColor(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_backgroundColor(ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_contentColor(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_contentColor(ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string Internal_GetTooltip();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_SetTooltip(string value);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern string Internal_GetMouseTooltip();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_DoLabel(ref Rect position, GUIContent content, IntPtr style);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void InitializeGUIClipTexture();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern Material get_blendMaterial();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern Material get_blitMaterial();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern Material get_roundedRectMaterial();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_DoButton(ref Rect position, GUIContent content, IntPtr style);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_DoToggle(ref Rect position, int id, bool value, GUIContent content, IntPtr style);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool get_usePageScrollbars();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void InternalRepaintEditorWindow();
    }

    public sealed class GUISettings
    {
        public float cursorFlashSpeed { get { return Internal_GetCursorFlashSpeed(); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float Internal_GetCursorFlashSpeed();
    }

    // Draws rectangles, textures and text without a style.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class StylePainter
    {
        internal IntPtr m_Ptr;
        public StylePainter() { Init(); }

        public void DrawRect(Rect rect, Color color, Vector4 borderWidths, Vector4 cornerRadius) { INTERNAL_CALL_DrawRect_Internal(this, ref rect, ref color, ref borderWidths, ref cornerRadius); }
        public float ComputeTextWidth(string text, bool wordWrap, Font font, int fontSize, FontStyle fontStyle, float width, TextAnchor anchor, bool richText)
        {
            return ComputeTextWidth_Internal(text, wordWrap, font, fontSize, (int)fontStyle, width, (int)anchor, richText);
        }
        public float ComputeTextHeight(string text, bool wordWrap, Font font, int fontSize, FontStyle fontStyle, float width, TextAnchor anchor, bool richText)
        {
            return ComputeTextHeight_Internal(text, wordWrap, font, fontSize, (int)fontStyle, width, (int)anchor, richText);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void Init();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_DrawRect_Internal(StylePainter self, ref Rect rect, ref Color color, ref Vector4 borderWidths, ref Vector4 cornerRadius);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float ComputeTextWidth_Internal(string text, bool wordWrap, Font font, int fontSize, int fontStyle, float width, int anchor, bool richText);
        [MethodImpl(MethodImplOptions.InternalCall)] extern float ComputeTextHeight_Internal(string text, bool wordWrap, Font font, int fontSize, int fontStyle, float width, int anchor, bool richText);
    }
}

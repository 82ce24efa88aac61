// QuarnEngine.GUIUtility, GUIClip and the GUI state containers: control ids, hot and
// keyboard control, the clip stack, and the begin and end steps native code runs around
// every OnGUI call.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    public enum FocusType { Passive = 2, Keyboard = 1, Native = 0 }

    // Thrown to leave the GUI code of one event early; the end step treats it as normal.
    public sealed class ExitGUIException : Exception {}

    [StructLayout(LayoutKind.Sequential)]
    public sealed class ObjectGUIState : IDisposable
    {
        internal IntPtr m_Ptr;
        public ObjectGUIState() { m_Ptr = Internal_Create(); }
        public void Dispose() { if (m_Ptr != IntPtr.Zero) { Internal_Destroy(m_Ptr); m_Ptr = IntPtr.Zero; } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern IntPtr Internal_Create();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Destroy(IntPtr state);
    }

    public class GUIUtility
    {
        internal static int s_SkinMode;
        internal static int s_OriginalID;

        public static int hotControl { get { return Internal_GetHotControl(); } set { Internal_SetHotControl(value); } }
        public static int keyboardControl { get { return Internal_GetKeyboardControl(); } set { Internal_SetKeyboardControl(value); } }
        public static float pixelsPerPoint { get { return Internal_GetPixelsPerPoint(); } }
        public static extern bool mouseUsed { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern bool hasModalWindow { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static extern bool textFieldInput { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern string systemCopyBuffer { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        public static int GetControlID(FocusType focus) { return GetControlID(0, focus); }
        public static int GetControlID(int hint, FocusType focus) { return GetControlID(hint, (int)focus); }
        public static int GetControlID(int hint, FocusType focus, Rect position) { return INTERNAL_CALL_Internal_GetNextControlID2(hint, (int)focus, ref position); }
        public static void ExitGUI() { throw new ExitGUIException(); }

        // Called by native code around every OnGUI call.
        internal static void BeginGUI(int skinMode, int instanceID, int useGUILayout)
        {
            s_SkinMode = skinMode;
            s_OriginalID = instanceID;
            GUI.skin = null;
            if (useGUILayout != 0)
                GUILayoutUtility.Begin(instanceID);
        }
        internal static void EndGUI(int layoutType)
        {
            if (layoutType != 0)
                GUILayoutUtility.End();
        }
        internal static bool EndGUIFromException(Exception exception)
        {
            return exception is ExitGUIException || (exception is System.Reflection.TargetInvocationException && exception.InnerException is ExitGUIException);
        }
        internal static bool EndContainerGUIFromException(Exception exception) { return EndGUIFromException(exception); }
        internal static bool ProcessEvent(int instanceID, IntPtr nativeEventPtr) { return false; }
        internal static void TakeCapture() {}
        internal static void RemoveCapture() {}

        internal static GUISkin GetDefaultSkin() { return Internal_GetDefaultSkin() as GUISkin; }
        internal static GUISkin GetBuiltinSkin(int skin) { return Internal_GetBuiltinSkin(skin) as GUISkin; }

        public static void EndContainer() { Internal_EndContainer(); }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern float Internal_GetPixelsPerPoint();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int Internal_GetGUIDepth();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool GetChanged();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void SetChanged(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_GetHotControl();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_SetHotControl(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_GetKeyboardControl();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_SetKeyboardControl(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetControlID(int hint, int focus);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int INTERNAL_CALL_Internal_GetNextControlID2(int hint, int focus, ref Rect rect);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetPermanentControlID();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void SetDidGUIWindowsEatLastEvent(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int CheckForTabEvent(Event evt);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void SetKeyboardControlToFirstControlId();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void SetKeyboardControlToLastControlId();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern bool HasFocusableControls();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Object Internal_GetBuiltinSkin(int skin);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Object Internal_GetDefaultSkin();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void UpdateUndoName();
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void Internal_ExitGUI();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BeginContainerFromOwner(Object owner);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BeginContainer(ObjectGUIState state);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_EndContainer();
    }

    public sealed class GUIClip
    {
        public static void Push(Rect screenRect, Vector2 scrollOffset, Vector2 renderOffset, bool resetOffset)
        {
            INTERNAL_CALL_Internal_Push(ref screenRect, ref scrollOffset, ref renderOffset, resetOffset);
        }
        public static void Pop() { Internal_Pop(); }
        public static int count { get { return Internal_GetCount(); } }
        public static Rect GetTopRect() { Rect r; INTERNAL_CALL_GetTopRect(out r); return r; }
        public static Rect topmostRect { get { Rect r; INTERNAL_get_topmostRect(out r); return r; } }
        public static Rect visibleRect { get { Rect r; INTERNAL_get_visibleRect(out r); return r; } }
        public static extern bool enabled { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static Vector2 Clip(Vector2 point) { INTERNAL_CALL_Clip_Vector2(ref point); return point; }
        public static Rect Clip(Rect rect) { INTERNAL_CALL_Internal_Clip_Rect(ref rect); return rect; }
        public static Vector2 Unclip(Vector2 point) { INTERNAL_CALL_Unclip_Vector2(ref point); return point; }
        public static Rect Unclip(Rect rect) { INTERNAL_CALL_Unclip_Rect(ref rect); return rect; }
        public static Matrix4x4 GetMatrix() { Matrix4x4 m; INTERNAL_CALL_GetMatrix(out m); return m; }
        public static void SetMatrix(Matrix4x4 m) { INTERNAL_CALL_SetMatrix(ref m); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Reapply();

        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_Push(ref Rect screenRect, ref Vector2 scrollOffset, ref Vector2 renderOffset, bool resetOffset);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Internal_Pop();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int Internal_GetCount();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetTopRect(out Rect r);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_topmostRect(out Rect r);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_visibleRect(out Rect r);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Clip_Vector2(ref Vector2 point);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Internal_Clip_Rect(ref Rect rect);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Unclip_Vector2(ref Vector2 point);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_Unclip_Rect(ref Rect rect);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetMatrix(out Matrix4x4 m);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetMatrix(ref Matrix4x4 m);
    }

    [AttributeUsage(AttributeTargets.Method)]
    public class GUITargetAttribute : Attribute
    {
        internal int displayMask;
        public GUITargetAttribute() { displayMask = -1; }
        public GUITargetAttribute(int displayIndex) { displayMask = 1 << displayIndex; }
        public GUITargetAttribute(int displayIndex, int displayIndex1) { displayMask = (1 << displayIndex) | (1 << displayIndex1); }

        // The display mask of the method's attribute; -1 without one.
        static int GetGUITargetAttrValue(Type klass, string methodName)
        {
            var method = klass.GetMethod(methodName, System.Reflection.BindingFlags.Public | System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Instance);
            if (method != null)
                foreach (object attribute in method.GetCustomAttributes(true))
                    if (attribute is GUITargetAttribute)
                        return ((GUITargetAttribute)attribute).displayMask;
            return -1;
        }
    }
}

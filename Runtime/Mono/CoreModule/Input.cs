// The player's input state, the cursor and the displays.
using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    // Key codes: printable keys by their ASCII code, mouse buttons from 323.
    public enum KeyCode
    {
        None = 0,
        Backspace = 8,
        Tab = 9,
        Return = 13,
        Escape = 27,
        Space = 32,
        Alpha0 = 48, Alpha1 = 49, Alpha2 = 50, Alpha3 = 51, Alpha4 = 52,
        Alpha5 = 53, Alpha6 = 54, Alpha7 = 55, Alpha8 = 56, Alpha9 = 57,
        A = 97, B = 98, C = 99, D = 100, E = 101, F = 102, G = 103, H = 104, I = 105, J = 106, K = 107, L = 108, M = 109,
        N = 110, O = 111, P = 112, Q = 113, R = 114, S = 115, T = 116, U = 117, V = 118, W = 119, X = 120, Y = 121, Z = 122,
        Delete = 127,
        UpArrow = 273,
        DownArrow = 274,
        RightArrow = 275,
        LeftArrow = 276,
        RightShift = 303,
        LeftShift = 304,
        Mouse0 = 323, Mouse1 = 324, Mouse2 = 325, Mouse3 = 326, Mouse4 = 327, Mouse5 = 328, Mouse6 = 329,
    }

    public enum CursorLockMode
    {
        None = 0,
        Locked = 1,
        Confined = 2,
    }

    public sealed partial class Input
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetKeyInt(KeyCode key);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetKeyString(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetKeyUpInt(KeyCode key);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetKeyUpString(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetKeyDownInt(KeyCode key);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetKeyDownString(string name);
        public static bool GetKey(KeyCode key) { return GetKeyInt(key); }
        public static bool GetKey(string name) { return GetKeyString(name); }
        public static bool GetKeyUp(KeyCode key) { return GetKeyUpInt(key); }
        public static bool GetKeyUp(string name) { return GetKeyUpString(name); }
        public static bool GetKeyDown(KeyCode key) { return GetKeyDownInt(key); }
        public static bool GetKeyDown(string name) { return GetKeyDownString(name); }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetAxis(string axisName);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetAxisRaw(string axisName);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetButton(string buttonName);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetButtonDown(string buttonName);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetButtonUp(string buttonName);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetMouseButton(int button);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetMouseButtonDown(int button);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetMouseButtonUp(int button);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ResetInputAxes();
        public static extern bool anyKey { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static Vector3 mousePosition { get { Vector3 v; INTERNAL_get_mousePosition(out v); return v; } }
        public static Vector2 mouseScrollDelta { get { Vector2 v; INTERNAL_get_mouseScrollDelta(out v); return v; } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_mousePosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_mouseScrollDelta(out Vector2 value);
        public static extern bool mousePresent { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static Vector3 acceleration { get { Vector3 v; INTERNAL_get_acceleration(out v); return v; } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_acceleration(out Vector3 value);
        public static extern int accelerationEventCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public static Vector2 compositionCursorPos
        {
            get { Vector2 v; INTERNAL_get_compositionCursorPos(out v); return v; }
            set { INTERNAL_set_compositionCursorPos(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_get_compositionCursorPos(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_set_compositionCursorPos(ref Vector2 value);
        public static extern int imeCompositionMode
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern string[] GetJoystickNames();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsJoystickPreconfigured(string joystickName);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetAccelerationEvent(int index, out IntPtr value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetTouch(int index, out IntPtr value);
        public static extern bool touchPressureSupported { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int mainGyroIndex_Internal();
    }

    // The sensors of mobile devices: this player has none and answers neutral values.
    public class Gyroscope
    {
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_rotationRate_Internal(int idx, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_rotationRateUnbiased_Internal(int idx, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_gravity_Internal(int idx, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_userAcceleration_Internal(int idx, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_attitude_Internal(int idx, out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool getEnabled_Internal(int idx);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void setEnabled_Internal(int idx, bool enabled);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float getUpdateInterval_Internal(int idx);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void setUpdateInterval_Internal(int idx, float interval);
        public Quaternion attitude { get { Quaternion q; INTERNAL_CALL_attitude_Internal(0, out q); return q; } }
    }

    public partial class Compass
    {
        public Vector3 rawVector { get { Vector3 v; INTERNAL_get_rawVector(out v); return v; } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void INTERNAL_get_rawVector(out Vector3 value);
        public extern double timestamp { [MethodImpl(MethodImplOptions.InternalCall)] get; }
    }

    [System.Runtime.InteropServices.StructLayout(System.Runtime.InteropServices.LayoutKind.Sequential)]
    public struct LocationInfo
    {
        double m_Timestamp;
        float m_Latitude;
        float m_Longitude;
        float m_Altitude;
        float m_HorizontalAccuracy;
        float m_VerticalAccuracy;
    }

    public partial class LocationService
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Start(float desiredAccuracyInMeters, float updateDistanceInMeters);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Stop();
    }

    public enum CursorMode
    {
        Auto = 0,
        ForceSoftware = 1,
    }

    public partial class Cursor
    {
        public static void SetCursor(Texture2D texture, Vector2 hotspot, CursorMode cursorMode)
        {
            INTERNAL_CALL_SetCursor(texture, ref hotspot, cursorMode);
        }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetCursor(Texture2D texture, ref Vector2 hotspot, CursorMode cursorMode);
        public static extern bool visible
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    public class Display
    {
        public delegate void DisplaysUpdatedDelegate();
        public static event DisplaysUpdatedDelegate onDisplaysUpdated;
        static void FireDisplaysUpdated() { if (onDisplaysUpdated != null) onDisplaysUpdated(); }
        // The display indices the native side last handed over.
        static int[] Listed;
        internal int m_DisplayIndex;
        internal Display(int index) { m_DisplayIndex = index; }
        public static Display[] displays = new Display[] { new Display(0) };
        public static Display main { get { return displays[0]; } }
        static void RecreateDisplayList(int[] indices)
        {
            Listed = indices;
            if (indices == null || indices.Length == 0)
                return;
            displays = new Display[indices.Length];
            for (int i = 0; i < indices.Length; ++i)
                displays[i] = new Display(indices[i]);
        }
        public int systemWidth { get { int w, h; GetSystemExtImpl(m_DisplayIndex, out w, out h); return w; } }
        public int systemHeight { get { int w, h; GetSystemExtImpl(m_DisplayIndex, out w, out h); return h; } }
        public int renderingWidth { get { int w, h; GetRenderingExtImpl(m_DisplayIndex, out w, out h); return w; } }
        public int renderingHeight { get { int w, h; GetRenderingExtImpl(m_DisplayIndex, out w, out h); return h; } }
        public bool active { get { return GetActiveImp(m_DisplayIndex); } }
        public void Activate() { ActivateDisplayImpl(m_DisplayIndex, 0, 0, 60); }
        public static Vector3 RelativeMouseAt(Vector3 inputMouseCoordinates)
        {
            int rx, ry;
            int display = RelativeMouseAtImpl((int)inputMouseCoordinates.x, (int)inputMouseCoordinates.y, out rx, out ry);
            return new Vector3(rx, ry, display);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void GetSystemExtImpl(int display, out int width, out int height);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void GetRenderingExtImpl(int display, out int width, out int height);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void GetRenderingBuffersImpl(int display, out IntPtr color, out IntPtr depth);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void SetRenderingResolutionImpl(int display, int width, int height);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void ActivateDisplayImpl(int display, int width, int height, int refreshRate);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool SetParamsImpl(int display, int width, int height, int x, int y);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int RelativeMouseAtImpl(int x, int y, out int rx, out int ry);
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool GetActiveImp(int display);

#if QUARN_TEST_HOOKS
        public static int ListedCount() { return Listed != null ? Listed.Length : -1; }
        public static int ListedAt(int i) { return Listed[i]; }
        // What the calls give, as one text for the tests: "width x height" of the
        // system and rendering sizes (-1 where nothing was written), the buffers, the
        // active flag and, after an activation, the active flag again.
        public static string Describe(int display)
        {
            int w = -1, h = -1, rw = -1, rh = -1;
            GetSystemExtImpl(display, out w, out h);
            GetRenderingExtImpl(display, out rw, out rh);
            IntPtr color = new IntPtr(7), depth = new IntPtr(7);
            GetRenderingBuffersImpl(display, out color, out depth);
            SetRenderingResolutionImpl(display, 1, 1);
            bool active = GetActiveImp(display);
            ActivateDisplayImpl(display, 0, 0, 0);
            return w + "x" + h + " " + rw + "x" + rh + " " + color.ToInt64() + "," + depth.ToInt64() + " " + active + " " + GetActiveImp(display);
        }
        public static string DescribeMouse(int x, int y)
        {
            int rx = -1, ry = -1;
            int display = RelativeMouseAtImpl(x, y, out rx, out ry);
            return display + " " + rx + "," + ry + " " + SetParamsImpl(0, 1, 1, 0, 0);
        }
#endif
    }
}

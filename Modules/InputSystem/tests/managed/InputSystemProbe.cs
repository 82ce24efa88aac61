using System;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;
using QuarnEngineInternal.Input;

namespace QuarnTests
{
    // Script-side cases of the input-system module: handlers that log what arrives, and
    // the script calls driven from the native tests.
    public static class InputSystemProbe
    {
        static readonly StringBuilder s_Log = new StringBuilder();
        static bool s_Attached;

        static string FourCC(int code)
        {
            return new string(new char[] { (char)((code >> 24) & 0xFF), (char)((code >> 16) & 0xFF), (char)((code >> 8) & 0xFF), (char)(code & 0xFF) });
        }

        static void OnDevice(int id, string description)
        {
            s_Log.Append("device " + id + " " + description + "\n");
            // A handler may report a device of its own.
            if (description == "report another")
                s_Log.Append("reported " + NativeInputSystem.ReportNewInputDevice("from handler") + "\n");
        }

        static void OnEvents(int count, IntPtr data)
        {
            s_Log.Append("events " + count + (data == IntPtr.Zero ? " null" : "") + "\n");
            int offset = 0;
            for (int i = 0; i < count; ++i)
            {
                int type = Marshal.ReadInt32(data, offset);
                int size = Marshal.ReadInt32(data, offset + 4);
                int device = size >= 12 ? Marshal.ReadInt32(data, offset + 8) : -1;
                s_Log.Append(" " + FourCC(type) + " " + size + " device " + device + "\n");
                offset += size;
            }
        }

        static void OnUpdate(NativeInputUpdateType type)
        {
            s_Log.Append("update " + (int)type + "\n");
        }

        public static string Attach()
        {
            if (!s_Attached)
            {
                NativeInputSystem.onDeviceDiscovered += OnDevice;
                NativeInputSystem.onEvents += OnEvents;
                NativeInputSystem.onUpdate += OnUpdate;
                s_Attached = true;
            }
            return "";
        }

        public static string TakeLog()
        {
            string text = s_Log.ToString();
            s_Log.Length = 0;
            return text;
        }

        // Records of the given sizes, queued by SendInput: type 'SCRP', device 1.
        public static string SendSizes()
        {
            foreach (int size in new int[] { 8, 24, 256, 300, 7 })
            {
                IntPtr record = Marshal.AllocHGlobal(320);
                for (int i = 0; i < 320; ++i)
                    Marshal.WriteByte(record, i, 0);
                Marshal.WriteInt32(record, 0, 0x53435250);
                Marshal.WriteInt32(record, 4, size);
                Marshal.WriteInt32(record, 8, 1);
                NativeInputSystem.SendInput(record);
                Marshal.FreeHGlobal(record);
            }
            return "";
        }

        public static string DeviceCalls()
        {
            int id = NativeInputSystem.ReportNewInputDevice("{\"interface\":\"Probe\"}");
            NativeInputSystem.ReportInputDeviceDisconnect(id);
            NativeInputSystem.ReportInputDeviceReconnect(id);
            NativeInputSystem.ReportInputDeviceReconnect(id + 100);
            string configuration = NativeInputSystem.GetControlConfiguration(id, 0);
            int output = NativeInputSystem.SendOutput(id, 1, 0, IntPtr.Zero);
            NativeInputSystem.SetPollingFrequency(60.0f);
            string refused = "";
            try
            {
                NativeInputSystem.SetPollingFrequency(0.5f);
            }
            catch (ArgumentException)
            {
                refused = "refused";
            }
            NativeInputSystem.Update(NativeInputUpdateType.Dynamic);
            NativeInputSystem.SendEvents();
            return id + " " + (configuration == null ? "null" : configuration) + " " + output + " " + refused + " " +
                (NativeInputSystem.zeroEventTime >= 0.0 ? "time" : "no time");
        }

        public static string InternalCallNames()
        {
            StringBuilder names = new StringBuilder();
            foreach (MethodInfo method in typeof(NativeInputSystem).GetMethods(BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic))
                if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
                    names.Append("QuarnEngineInternal.Input.NativeInputSystem::" + method.Name + "\n");
            return names.ToString();
        }
    }
}

using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnEngineInternal.Input
{
    // The frame point of NativeInputSystem.onUpdate, as the player loop sends it.
    public enum NativeInputUpdateType
    {
        EndFixed = 0,
        BeginFixed = 1,
        BeforeFixed = 2,
        Dynamic = 3,
        BeginBeforeRender = 4,
        BeforeRender = 5,
    }

    // A device as the native side reports it: its id and the text that describes it.
    [StructLayout(LayoutKind.Sequential)]
    public struct NativeInputDeviceInfo
    {
        public int deviceId;
        public string description;
    }

    public delegate void NativeDeviceDiscoveredHandler(int deviceId, string description);
    // eventData points at eventCount records back to back (each begins with its type,
    // its size, the device id and the time); it is valid during the call only.
    public delegate void NativeEventsHandler(int eventCount, IntPtr eventData);
    public delegate void NativeUpdateHandler(NativeInputUpdateType updateType);

    // The managed end of the native input system: devices, the batches of event records
    // and the frame points arrive as static events; scripts queue records and report
    // devices of their own.
    public static class NativeInputSystem
    {
        static NativeDeviceDiscoveredHandler s_OnDeviceDiscovered;

        // The first handler tells the native side that discoveries can be delivered;
        // until then reported devices wait.
        public static event NativeDeviceDiscoveredHandler onDeviceDiscovered
        {
            add
            {
                bool first = s_OnDeviceDiscovered == null;
                s_OnDeviceDiscovered += value;
                if (first && s_OnDeviceDiscovered != null)
                    hasDeviceDiscoveredCallback = true;
            }
            remove { s_OnDeviceDiscovered -= value; }
        }

        public static event NativeEventsHandler onEvents;
        public static event NativeUpdateHandler onUpdate;

        static void NotifyDeviceDiscovered(NativeInputDeviceInfo device)
        {
            NativeDeviceDiscoveredHandler handler = s_OnDeviceDiscovered;
            if (handler != null)
                handler(device.deviceId, device.description);
        }

        static void NotifyEvents(int eventCount, IntPtr eventData)
        {
            NativeEventsHandler handler = onEvents;
            if (handler != null)
                handler(eventCount, eventData);
        }

        static void NotifyUpdate(int updateType)
        {
            NativeUpdateHandler handler = onUpdate;
            if (handler != null)
                handler((NativeInputUpdateType)updateType);
        }

        // Seconds since start-up at which event times are zero.
        public static extern double zeroEventTime { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        static extern bool hasDeviceDiscoveredCallback { [MethodImpl(MethodImplOptions.InternalCall)] set; }

        // Queues a record whose size field is 8 to 256; others are dropped.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SendInput(IntPtr inputEvent);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int SendOutput(int deviceId, int type, int sizeInBytes, IntPtr data);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SendEvents();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Update(NativeInputUpdateType updateType);

        // The control's configuration text, or null.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string GetControlConfiguration(int deviceId, int controlIndex);

        public static void SetPollingFrequency(float hertz)
        {
            if (hertz < 1.0f)
                throw new ArgumentException("Polling frequency cannot be less than 1Hz");
            SetPollingFrequencyInternal(hertz);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void SetPollingFrequencyInternal(float hertz);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int ReportNewInputDevice(string descriptor);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ReportInputDeviceDisconnect(int deviceId);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ReportInputDeviceReconnect(int deviceId);
    }
}

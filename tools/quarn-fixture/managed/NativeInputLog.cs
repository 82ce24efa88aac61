// The native-input sample's script (--native-input): logs every device the native input
// system describes ("native device ID DESCRIPTION") and every record it hands over
// ("native TYPE device ID" and the record's fields), and drives SDL's virtual joysticks
// in this process: a joystick of 2 axes, 4 buttons and a hat (axis 0 to 16384, button 1
// down, the hat right) once it is described, then a game controller (button 0 down,
// axis 1 to -32768), then "native joysticks done".
using System;
using System.Globalization;
using System.Runtime.InteropServices;
using QuarnEngine;
using QuarnEngineInternal.Input;

namespace Game
{
    public class NativeInputLog : MonoBehaviour
    {
        const string kSDL = "libSDL2-2.0.so.0";
        const int kJoystickTypeUnknown = 0;
        const int kJoystickTypeGameController = 1;
        const byte kHatRight = 0x02;

        [DllImport(kSDL)] static extern int SDL_JoystickAttachVirtual(int type, int axes, int buttons, int hats);
        [DllImport(kSDL)] static extern IntPtr SDL_JoystickOpen(int deviceIndex);
        [DllImport(kSDL)] static extern int SDL_JoystickSetVirtualAxis(IntPtr joystick, int axis, short value);
        [DllImport(kSDL)] static extern int SDL_JoystickSetVirtualButton(IntPtr joystick, int button, byte value);
        [DllImport(kSDL)] static extern int SDL_JoystickSetVirtualHat(IntPtr joystick, int hat, byte value);

        static int s_Joysticks; // the virtual joysticks described so far
        int m_Step;
        int m_FramesAfterLast;
        IntPtr m_Joystick;
        IntPtr m_Controller;

        void Awake()
        {
            NativeInputSystem.onDeviceDiscovered += OnDevice;
            NativeInputSystem.onEvents += OnEvents;
        }

        void OnDestroy()
        {
            NativeInputSystem.onDeviceDiscovered -= OnDevice;
            NativeInputSystem.onEvents -= OnEvents;
        }

        static void OnDevice(int id, string description)
        {
            Debug.Log("native device " + id + " " + description);
            if (description.Contains("Virtual"))
                ++s_Joysticks;
        }

        static string FourCC(int code)
        {
            return new string(new char[] { (char)((code >> 24) & 0xFF), (char)((code >> 16) & 0xFF), (char)((code >> 8) & 0xFF), (char)(code & 0xFF) });
        }

        static string Number(double value)
        {
            return value.ToString(CultureInfo.InvariantCulture);
        }

        static void OnEvents(int count, IntPtr data)
        {
            int offset = 0;
            for (int i = 0; i < count; ++i)
            {
                int type = Marshal.ReadInt32(data, offset);
                int size = Marshal.ReadInt32(data, offset + 4);
                string text = "native " + FourCC(type) + " device " + Marshal.ReadInt32(data, offset + 8);
                string kind = FourCC(type);
                if (kind == "GENR" && size >= 36)
                    text += " control " + Marshal.ReadInt32(data, offset + 20) + " raw " + Marshal.ReadInt32(data, offset + 24) + " value " +
                        Number(BitConverter.Int64BitsToDouble(Marshal.ReadInt64(data, offset + 28)));
                else if ((kind == "KEYD" || kind == "KEYU" || kind == "TEXT") && size >= 24)
                    text += " value " + Marshal.ReadInt32(data, offset + 20);
                else if (kind == "CLIK" && size >= 32)
                    text += " button " + Marshal.ReadInt32(data, offset + 24) + " pressed " + Marshal.ReadByte(data, offset + 20) + " count " +
                        Marshal.ReadInt32(data, offset + 28);
                else if (kind == "PTRM" && size >= 32)
                {
                    float[] position = new float[2];
                    Marshal.Copy(new IntPtr(data.ToInt64() + offset + 24), position, 0, 2);
                    text += " position (" + Number(position[0]) + ", " + Number(position[1]) + ")";
                }
                Debug.Log(text);
                offset += size;
            }
        }

        void Update()
        {
            if (m_Step == 0)
            {
                m_Joystick = SDL_JoystickOpen(SDL_JoystickAttachVirtual(kJoystickTypeUnknown, 2, 4, 1));
                m_Step = 1;
            }
            else if (m_Step == 1 && s_Joysticks >= 1)
            {
                SDL_JoystickSetVirtualAxis(m_Joystick, 0, 16384);
                SDL_JoystickSetVirtualButton(m_Joystick, 1, 1);
                SDL_JoystickSetVirtualHat(m_Joystick, 0, kHatRight);
                m_Controller = SDL_JoystickOpen(SDL_JoystickAttachVirtual(kJoystickTypeGameController, 6, 15, 0));
                m_Step = 2;
            }
            else if (m_Step == 2 && s_Joysticks >= 2)
            {
                SDL_JoystickSetVirtualButton(m_Controller, 0, 1);
                SDL_JoystickSetVirtualAxis(m_Controller, 1, -32768);
                m_Step = 3;
            }
            else if (m_Step == 3 && ++m_FramesAfterLast == 3)
            {
                // The last values' records went out with the frames since.
                Debug.Log("native joysticks done");
                m_Step = 4;
            }
        }
    }
}

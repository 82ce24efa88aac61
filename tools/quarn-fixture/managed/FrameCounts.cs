// The sample game's counting core module: a line "frame" for every call of the
// before-render hook and a line "fixed" for every run of the synchronization
// context's tasks, appended to the file named by QUARN_FRAME_COUNTS (nothing
// without it). Written through the C library: the data folder's runtime carries
// none of the class library's native helpers.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace QuarnEngine
{
    internal static class FrameCounts
    {
        const int kWriteOnly = 0x1, kCreate = 0x40, kAppend = 0x400;
        static readonly string s_Path = Environment.GetEnvironmentVariable("QUARN_FRAME_COUNTS");
        static readonly byte[] s_Frame = Encoding.ASCII.GetBytes("frame\n");
        static readonly byte[] s_Fixed = Encoding.ASCII.GetBytes("fixed\n");

        [DllImport("libc", EntryPoint = "open")]
        static extern int Open(string path, int flags, int mode);
        [DllImport("libc", EntryPoint = "write")]
        static extern IntPtr Write(int descriptor, byte[] bytes, IntPtr count);
        [DllImport("libc", EntryPoint = "close")]
        static extern int Close(int descriptor);

        internal static void CountFrame() { Append(s_Frame); }
        internal static void CountFixedStep() { Append(s_Fixed); }

        static void Append(byte[] line)
        {
            if (string.IsNullOrEmpty(s_Path))
                return;
            int descriptor = Open(s_Path, kWriteOnly | kCreate | kAppend, 420);
            if (descriptor < 0)
                return;
            Write(descriptor, line, (IntPtr)line.Length);
            Close(descriptor);
        }
    }
}

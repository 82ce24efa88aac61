// The calls through which the engine reads a script's stream as a file (an asset
// bundle loaded from a stream): each writes its result through the pointer argument.
using System;
using System.IO;
using System.Runtime.InteropServices;

namespace QuarnEngine
{
    public class ManagedStreamHelpers
    {
        // The bytes read into the buffer, 0 at the end of the stream.
        public static void ManagedStreamRead(byte[] buffer, int offset, int count, Stream stream, IntPtr returnValueAddress)
        {
            Marshal.WriteInt32(returnValueAddress, stream.Read(buffer, offset, count));
        }

        // The stream's new position.
        public static void ManagedStreamSeek(long offset, SeekOrigin origin, Stream stream, IntPtr returnValueAddress)
        {
            Marshal.WriteInt64(returnValueAddress, stream.Seek(offset, origin));
        }

        public static void ManagedStreamLength(Stream stream, IntPtr returnValueAddress)
        {
            Marshal.WriteInt64(returnValueAddress, stream.Length);
        }
    }
}

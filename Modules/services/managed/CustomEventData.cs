using System;
using System.Runtime.CompilerServices;

namespace QuarnEngine.Analytics
{
    // A custom event being filled in: it owns its native event until Dispose (or the
    // finalizer) destroys it; an Add on a destroyed event throws.
    public class CustomEventData : IDisposable
    {
        internal IntPtr m_Ptr;

        public CustomEventData(string name)
        {
            InternalCreate(name);
        }

        ~CustomEventData()
        {
            InternalDestroy();
        }

        public void Dispose()
        {
            InternalDestroy();
            GC.SuppressFinalize(this);
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void InternalCreate(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] internal extern void InternalDestroy();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddString(string key, string value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddBool(string key, bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddChar(string key, char value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddByte(string key, byte value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddSByte(string key, sbyte value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddInt16(string key, short value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddUInt16(string key, ushort value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddInt32(string key, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddUInt32(string key, uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddInt64(string key, long value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddUInt64(string key, ulong value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool AddDouble(string key, double value);
    }
}

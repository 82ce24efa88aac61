// A stream of the test assembly for the engine's files over script streams: bytes i % 251
// up to its length, with its calls counted; it can be told to throw in Read or to claim
// more bytes than were asked for.
using System;
using System.IO;

namespace QuarnTests
{
    public class CountingStream : Stream
    {
        long m_Length;
        long m_Position;
        public int reads;
        public int seeks;
        public int lengths;
        public bool throwInRead;
        public int overstate;

        public CountingStream(long length) { m_Length = length; }

        public static CountingStream Make(int length) { return new CountingStream(length); }
        public string Counts() { return reads + " " + seeks + " " + lengths; }
        public void SetThrowInRead(bool value) { throwInRead = value; }
        public void SetOverstate(int value) { overstate = value; }

        public override bool CanRead { get { return true; } }
        public override bool CanSeek { get { return true; } }
        public override bool CanWrite { get { return false; } }
        public override long Length { get { ++lengths; return m_Length; } }
        public override long Position { get { return m_Position; } set { m_Position = value; } }
        public override void Flush() {}
        public override void SetLength(long value) { m_Length = value; }
        public override void Write(byte[] buffer, int offset, int count) { throw new NotSupportedException(); }

        public override int Read(byte[] buffer, int offset, int count)
        {
            ++reads;
            if (throwInRead)
                throw new IOException("the stream broke");
            long left = m_Length - m_Position;
            int taken = (int)Math.Min(left < 0 ? 0 : left, count);
            for (int i = 0; i < taken; ++i)
                buffer[offset + i] = (byte)((m_Position + i) % 251);
            m_Position += taken;
            return taken + overstate;
        }

        public override long Seek(long offset, SeekOrigin origin)
        {
            ++seeks;
            long basis = origin == SeekOrigin.Begin ? 0 : origin == SeekOrigin.Current ? m_Position : m_Length;
            m_Position = basis + offset;
            return m_Position;
        }
    }
}

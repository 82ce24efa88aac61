using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    // A readable texture as PNG, JPG or EXR bytes (null when it cannot be encoded), and
    // PNG or JPG bytes loaded into a texture.
    public static class ImageConversion
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern byte[] EncodeToPNG(Texture2D tex);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern byte[] EncodeToJPG(Texture2D tex, int quality);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern byte[] EncodeToEXR(Texture2D tex, int flags);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool LoadImage(Texture2D tex, byte[] data, bool markNonReadable);
    }
}

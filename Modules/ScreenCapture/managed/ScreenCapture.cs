using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    // Screenshots of the game's view: a PNG file written after the current frame, or a
    // texture at once. A super-size of 2 to 16 renders the view that many times larger.
    public static class ScreenCapture
    {
        public static void CaptureScreenshot(string filename)
        {
            CaptureScreenshot(filename, 1);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void CaptureScreenshot(string filename, int superSize);

        public static Texture2D CaptureScreenshotAsTexture()
        {
            return CaptureScreenshotAsTexture(1);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Texture2D CaptureScreenshotAsTexture(int superSize);
    }
}

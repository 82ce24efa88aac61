using QuarnEngine;

namespace QuarnTests
{
    // The screen-capture script calls driven from the native tests.
    public static class ScreenCaptureProbe
    {
        public static string Request40()
        {
            ScreenCapture.CaptureScreenshot("probe-40.png", 40);
            return "";
        }

        public static string RequestMinus3()
        {
            ScreenCapture.CaptureScreenshot("probe-minus-3.png", -3);
            return "";
        }

        public static string RequestNull()
        {
            ScreenCapture.CaptureScreenshot(null, 2);
            return "";
        }

        // "null" when the capture gave no texture, else its size.
        public static string Texture()
        {
            Texture2D texture = ScreenCapture.CaptureScreenshotAsTexture(1);
            return texture == null ? "null" : texture.width + "x" + texture.height;
        }
    }
}

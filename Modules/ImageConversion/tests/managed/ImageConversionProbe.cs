// Script-side cases of the image-conversion tests: each returns what a script sees, as text.
using System;
using QuarnEngine;

namespace QuarnTests
{
    public static class ImageConversionProbe
    {
        // "null", or the length and the first two bytes of the encoded file.
        static string Bytes(byte[] bytes)
        {
            return bytes == null ? "null" : bytes.Length + ":" + bytes[0].ToString("X2") + bytes[1].ToString("X2");
        }

        static string Raised(Func<string> action)
        {
            try
            {
                return action();
            }
            catch (Exception e)
            {
                return e.GetType().Name + "(" + e.Message + ")";
            }
        }

        public static string PNG(Texture2D texture)
        {
            return Raised(() => Bytes(ImageConversion.EncodeToPNG(texture)));
        }

        public static string JPG(Texture2D texture, int quality)
        {
            return Raised(() => Bytes(ImageConversion.EncodeToJPG(texture, quality)));
        }

        public static string EXR(Texture2D texture, int flags)
        {
            return Raised(() => Bytes(ImageConversion.EncodeToEXR(texture, flags)));
        }

        // The source's PNG loaded into the target; "none" loads a null array.
        public static string Load(Texture2D source, Texture2D target, bool markNonReadable)
        {
            return Raised(() => {
                byte[] bytes = source != null ? ImageConversion.EncodeToPNG(source) : null;
                return ImageConversion.LoadImage(target, bytes, markNonReadable) ? "true" : "false";
            });
        }
    }
}

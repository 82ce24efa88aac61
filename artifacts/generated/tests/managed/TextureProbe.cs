// Script-side cases of the texture calls, each result as text.
using System;
using QuarnEngine;

namespace QuarnTests
{
    public static class TextureProbe
    {
        static string Run(Action action)
        {
            try { action(); return "none"; }
            catch (Exception e) { return e.GetType().Name + ":" + e.Message; }
        }
        static string Count(Array array) { return array == null ? "null" : array.Length.ToString(); }

        // A pixel round trip, then blocks of every shape the element count may take.
        public static string Pixels()
        {
            Texture2D texture = new Texture2D(4, 2, 4, false);
            texture.SetPixel(1, 0, new Color(1, 0, 0, 1));
            Color back = texture.GetPixel(1, 0);
            string text = (back.r == 1 && back.g == 0 && back.a == 1) + " " + texture.width + "x" + texture.height + " " + texture.format + " | ";
            int[][] blocks = { new[] { 4, 2 }, new[] { 0, 5 }, new[] { -1, 5 }, new[] { 5, -1 }, new[] { -2, -3 }, new[] { 65536, 65536 } };
            foreach (int[] block in blocks)
                text += Count(texture.GetPixels(0, 0, block[0], block[1])) + " ";
            text += "| " + Count(texture.GetPixels32(0)) + " " + Count(texture.GetPixels32(1)) + " ";
            texture.SetPixels32(0, 0, 3, 3, new Color32[4]);
            texture.LoadRawTextureData(new byte[0]);
            text += (texture.GetRawTextureData().Length >= 4 * 2 * 4) + " | ";
            texture.Apply(false, true);
            text += Run(() => texture.GetPixel(0, 0)) + " | " + Run(() => new Texture2D(20000, 4));
            QuarnEngine.Object.DestroyImmediate(texture);
            return text;
        }

        // Depth bits to the three depth formats and back; a render texture not yet created.
        public static string RenderTextures()
        {
            RenderTexture texture = new RenderTexture(16, 8, 0);
            string text = texture.width + "x" + texture.height + " " + texture.IsCreated() + " |";
            foreach (int bits in new[] { -4, 0, 8, 16, 17, 24, 32 })
            {
                texture.depth = bits;
                text += " " + texture.depth;
            }
            QuarnEngine.Object.DestroyImmediate(texture);
            RenderBuffer gone = texture.colorBuffer;
            return text + " | " + (gone.GetNativeRenderBufferPtr() == IntPtr.Zero);
        }
    }
}

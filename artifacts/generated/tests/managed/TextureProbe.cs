// Script-side cases of the texture calls, each result as text.
using System;
using QuarnEngine;
using QuarnEngine.Rendering;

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

        // The red of each row of a 1 x 2 texture after the target is read back into it.
        public static string ReadBackRows()
        {
            Texture2D texture = new Texture2D(1, 2, 4, false);
            texture.ReadPixels(new Rect(0, 0, 1, 2), 0, 0, false);
            string text = texture.GetPixel(0, 0).r + " " + texture.GetPixel(0, 1).r;
            QuarnEngine.Object.DestroyImmediate(texture);
            return text;
        }

        // Mip counts after a resize by width and height: a texture made with a mip chain
        // keeps asking for one, even when its old size had a single level.
        public static string ResizeKeepsTheMipChain()
        {
            string text = "";
            foreach (int[] shape in new[] { new[] { 1, 1, 1 }, new[] { 8, 8, 1 }, new[] { 8, 8, 0 } })
            {
                Texture2D texture = new Texture2D(shape[0], shape[1], 4, shape[2] != 0);
                texture.Resize(16, 16);
                text += texture.mipmapCount + " ";
                QuarnEngine.Object.DestroyImmediate(texture);
            }
            return text.Trim();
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

        // Faces of a cubemap, the volume-like kinds' arrays sized per mip level, their
        // readability gate and creation failures.
        public static string FacesAndVolumes()
        {
            Cubemap cube = new Cubemap(4, 4, false);
            cube.SetPixel(2, 1, 1, new Color(0, 1, 0, 1));
            string text = (cube.GetPixel(2, 1, 1).g == 1) + " " + (cube.GetPixel(0, 1, 1).g == 1) + " " + Count(cube.GetPixels(2, 0)) + " " +
                cube.format + " " + cube.mipmapCount + " ";
            cube.Apply(false, true);
            text += Run(() => cube.GetPixels(0, 0)).Split(':')[0] + " | ";
            Texture3D volume = new Texture3D(4, 2, 2, 4, true);
            text += volume.depth + " " + volume.format + " " + Count(volume.GetPixels(0)) + " " + Count(volume.GetPixels32(1)) + " " + Count(volume.GetPixels(2)) + " ";
            volume.SetPixels32(new Color32[16], 0);
            Texture2DArray slices = new Texture2DArray(4, 4, 3, 4, false, true);
            text += slices.depth + " " + Count(slices.GetPixels(2, 0)) + " " + Count(slices.GetPixels32(0, 0)) + " ";
            CubemapArray cubes = new CubemapArray(4, 2, 4, true, false);
            text += cubes.cubemapCount + " " + cubes.dimension + " " + Count(cubes.GetPixels(5, 1, 1)) + " | ";
            volume.Apply(false, true);
            text += Run(() => volume.GetPixels(0)).Split(':')[0] + " " + Run(() => new Texture3D(20000, 4, 4, 4, false)) + " | " +
                Run(() => new Texture2DArray(20000, 4, 2, 4, false, false)) + " | " + Run(() => new CubemapArray(20000, 1, 4, false, false));
            foreach (QuarnEngine.Object o in new QuarnEngine.Object[] { cube, volume, slices, cubes })
                QuarnEngine.Object.DestroyImmediate(o);
            return text;
        }

        // The render texture's flag words, shape switches, descriptor and the pool with a
        // texture it did not hand out.
        public static string RenderTextureFlagsAndDescriptor()
        {
            RenderTexture texture = new RenderTexture(16, 8, 24);
            string text = texture.isPowerOfTwo + " " + texture.enabled + " " + RenderTexture.SupportsStencil(texture) + " ";
            texture.width = 12;
            text += texture.isPowerOfTwo + " ";
            texture.isCubemap = true;
            text += texture.dimension + " " + texture.isCubemap + " ";
            texture.isVolume = true;
            text += texture.dimension + " " + texture.isVolume + " ";
            texture.isVolume = false;
            texture.useMipMap = true;
            texture.autoGenerateMips = false;
            texture.enableRandomWrite = true;
            texture.volumeDepth = 3;
            text += texture.dimension + " " + texture.useMipMap + " " + texture.autoGenerateMips + " " + texture.enableRandomWrite + " " + texture.volumeDepth + " | ";
            RenderTextureDescriptor desc = texture.descriptor;
            text += desc.width + "x" + desc.height + " " + desc.depthBufferBits + " " + desc.volumeDepth + " ";
            desc.width = 32;
            desc.depthBufferBits = 16;
            RenderTexture other = new RenderTexture(desc);
            text += other.width + " " + other.depth + " " + other.useMipMap + " " + other.IsCreated() + " ";
            RenderTexture.ReleaseTemporary(null);
            QuarnEngine.Object.DestroyImmediate(texture);
            QuarnEngine.Object.DestroyImmediate(other);
            return text + Run(() => { bool b = texture.isPowerOfTwo; }).Split(':')[0];
        }

        // Colour-space modes of a custom render texture and its update zones through a list.
        public static string CustomTextures()
        {
            CustomRenderTexture srgb = new CustomRenderTexture(8, 8, 0, 2);
            CustomRenderTexture linear = new CustomRenderTexture(8, 8, 0, 1);
            string text = srgb.sRGB + " " + linear.sRGB + " " + srgb.width + " " + (srgb.material == null) + " ";
            srgb.shaderPass = 3;
            srgb.doubleBuffered = true;
            srgb.initializationColor = new Color(0, 0, 1, 1);
            text += srgb.shaderPass + " " + srgb.doubleBuffered + " " + (srgb.initializationColor.b == 1) + " | ";
            CustomRenderTextureUpdateZone zone = new CustomRenderTextureUpdateZone();
            zone.passIndex = 7;
            zone.needSwap = true;
            zone.rotation = 2;
            var zones = new System.Collections.Generic.List<CustomRenderTextureUpdateZone>();
            srgb.SetUpdateZones(new[] { zone, zone });
            srgb.GetUpdateZones(zones);
            text += zones.Count + " " + zones[1].passIndex + " " + zones[1].needSwap + " " + (int)zones[0].rotation + " ";
            srgb.ClearUpdateZones();
            srgb.GetUpdateZones(zones);
            text += zones.Count + " " + Run(() => srgb.GetUpdateZones(null));
            QuarnEngine.Object.DestroyImmediate(srgb);
            QuarnEngine.Object.DestroyImmediate(linear);
            return text;
        }

        // Sizes that each fit but together need a second atlas: refused, the list empty;
        // in a larger atlas or without the padding they fit one.
        public static string AtlasesThatNeedTwo()
        {
            var results = new System.Collections.Generic.List<Rect>();
            Vector2[] two = { new Vector2(40, 40), new Vector2(40, 40) };
            Vector2[] four = { new Vector2(32, 32), new Vector2(32, 32), new Vector2(32, 32), new Vector2(32, 32) };
            string text = Texture2D.GenerateAtlas(two, 0, 64, results) + " " + results.Count + " | ";
            text += Texture2D.GenerateAtlas(two, 0, 128, results) + " " + results.Count + " | ";
            text += Texture2D.GenerateAtlas(four, 0, 64, results) + " " + results.Count + " | ";
            text += Texture2D.GenerateAtlas(four, 2, 64, results) + " " + results.Count;
            return text;
        }

        // Tile uploads of empty arrays (refused as too short), then of no array and the
        // unload call (each unloads the tile).
        public static string SparseTiles()
        {
            SparseTexture texture = new SparseTexture(256, 256, 4, 1);
            texture.UpdateTile(0, 0, 0, new Color32[0]);
            texture.UpdateTileRaw(0, 0, 0, new byte[0]);
            texture.UpdateTile(0, 0, 0, null);
            texture.UpdateTileRaw(0, 0, 0, null);
            texture.UnloadTile(0, 0, 0);
            string text = texture.tileWidth.ToString();
            QuarnEngine.Object.DestroyImmediate(texture);
            return text;
        }

        // Atlases: unreadable inputs left out (logged), sizes packed into one square.
        public static string Atlases()
        {
            Texture2D readable = new Texture2D(8, 8, 4, false);
            Texture2D locked = new Texture2D(8, 8, 4, false);
            locked.Apply(false, true);
            Texture2D atlas = new Texture2D(2, 2);
            Rect[] rects = atlas.PackTextures(new[] { readable, null, locked }, 0, 64);
            string text = Count(rects) + " " + (rects != null && rects[0].width > 0) + " " + (rects != null && rects[2].width == 0) + " | ";
            var results = new System.Collections.Generic.List<Rect>();
            bool packed = Texture2D.GenerateAtlas(new[] { new Vector2(16, 16), new Vector2(8, 32) }, 2, 64, results);
            text += packed + " " + results.Count + " " + (int)results[1].height + " ";
            packed = Texture2D.GenerateAtlas(new[] { new Vector2(100, 16) }, 0, 64, results);
            text += packed + " " + results.Count;
            foreach (QuarnEngine.Object o in new QuarnEngine.Object[] { readable, locked, atlas })
                QuarnEngine.Object.DestroyImmediate(o);
            return text;
        }
    }
}

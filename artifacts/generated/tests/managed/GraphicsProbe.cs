// Script-side cases of the graphics calls, each result as text.
using System;
using System.Collections.Generic;
using System.Reflection;
using QuarnEngine;
using QuarnEngine.Rendering;

namespace QuarnTests
{
    public static class GraphicsProbe
    {
        static string Run(Action action)
        {
            try { action(); return "none"; }
            catch (Exception e) { return e.GetType().Name + ":" + e.Message; }
        }
        static Type Engine(string name) { return typeof(Graphics).Assembly.GetType("QuarnEngine." + name); }
        static void Invoke(Type type, string name, params object[] args)
        {
            type.GetMethod(name, BindingFlags.NonPublic | BindingFlags.Public | BindingFlags.Static).Invoke(null, args);
        }

        // The constants, then the argument checks of blits, targets and command buffers.
        public static string Checks()
        {
            string text = Graphics.maxDrawMeshInstanceCount + " " + Graphics.activeColorGamut + " | ";
            text += Run(() => Graphics.Blit(null, null, (Material)null, 0)) + " | ";
            text += Run(() => Graphics.BlitMultiTap(null, null, null, new Vector2[1])) + " | ";
            text += Run(() => Graphics.SetRenderTarget(new RenderBuffer[0], new RenderBuffer())) + " | ";
            text += Run(() => Graphics.SetRenderTarget((RenderBuffer[])null, new RenderBuffer())) + " | ";
            text += Run(() => Graphics.SetRenderTarget(new RenderBuffer(), new RenderBuffer())) + " | ";
            text += Run(() => Graphics.ExecuteCommandBuffer(null)) + " | ";
            Graphics.CopyTexture(null, null);
            CommandBuffer buffer = new CommandBuffer();
            Graphics.ExecuteCommandBuffer(buffer);
            buffer.Release();
            text += Run(() => Graphics.ExecuteCommandBufferAsync(buffer, 2)) + " | ";
            // A buffer without surface has no actions and keeps none.
            RenderBuffer empty = new RenderBuffer();
            empty.loadAction = 2;
            text += empty.loadAction + " " + empty.storeAction;
            return text;
        }

        // Random-write target indexes below 0 and at the device's count.
        public static string RandomWriteIndexes(int count)
        {
            return Run(() => Graphics.SetRandomWriteTarget(-1, null)) + " | " + Run(() => Graphics.SetRandomWriteTarget(count, null));
        }

        // Sizes the item array can hold are taken; larger and negative ones change nothing.
        public static string ResizeList()
        {
            List<int> list = new List<int>(4);
            string text = "";
            foreach (int size in new int[] { 3, 10, -1, 4, 0 })
            {
                Invoke(Engine("NoAllocHelpers"), "ResizeList", list, size);
                text += list.Count + " ";
            }
            Array items = (Array)Engine("NoAllocHelpers").GetMethod("ExtractArrayFromList", BindingFlags.NonPublic | BindingFlags.Static).Invoke(null, new object[] { list });
            return text + items.Length;
        }

        public static string DrawMeshNow()
        {
            Mesh mesh = new Mesh();
            Graphics.DrawMeshNow(mesh, new Matrix4x4());
            Graphics.DrawMeshNow(mesh, Vector3.zero, new Quaternion(0, 0, 0, 1));
            QuarnEngine.Object.DestroyImmediate(mesh);
            return Run(() => Graphics.DrawMeshNow(mesh, new Matrix4x4()));
        }
    }
}

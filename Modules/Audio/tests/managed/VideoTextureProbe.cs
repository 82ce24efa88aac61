// Drives the movie and webcam texture calls from scripts; each method answers what
// it saw as one line for the native test to compare.
using System;
using QuarnEngine;
using Object = QuarnEngine.Object;

namespace QuarnTests
{
    public static class VideoTextureProbe
    {
        static string C(Color c)
        {
            return ((int)Math.Round(c.r * 255.0)) + "/" + ((int)Math.Round(c.g * 255.0)) + "/" + ((int)Math.Round(c.b * 255.0)) + "/" +
                ((int)Math.Round(c.a * 255.0));
        }

        static string C32(Color32 c)
        {
            return c.r + "/" + c.g + "/" + c.b + "/" + c.a;
        }

        static string Caught(Action action)
        {
            try
            {
                action();
                return "ok";
            }
            catch (Exception exception)
            {
                return exception.GetType().Name;
            }
        }

        // A webcam's pixels stopped, then running: the oversized and the negative block, the length
        // mismatch, a pixel, a block and the 32-bit copy.
        public static string WebCamPixels(string device)
        {
            var cam = new WebCamTexture(device);
            var line = "" + (cam.GetPixels(0, 0, 65536, 65536) == null) + " " + (cam.GetPixels(0, 0, -1, 4) == null) + " " + (cam.GetPixels32(new Color32[10]) == null) + " " +
                C(cam.GetPixel(1, 1)) + " " + cam.GetPixels(0, 0, 2, 1).Length;
            var kept = new Color32[cam.width * cam.height];
            kept[5] = new Color32(9, 9, 9, 9);
            line += " " + (cam.GetPixels32(kept) == kept) + " " + C32(kept[5]);
            cam.Play();
            line += " | " + cam.isPlaying + " " + cam.width + "x" + cam.height + " " + C(cam.GetPixel(1, 2));
            Color[] block = cam.GetPixels(1, 1, 2, 2);
            line += " " + block.Length + " " + C(block[0]) + " " + C(block[3]);
            Color32[] all = cam.GetPixels32();
            line += " " + all.Length + " " + C32(all[0]) + " " + C32(all[4 * 2 + 1]);
            cam.Stop();
            line += " " + cam.isPlaying;
            Object.DestroyImmediate(cam);
            return line;
        }

        // What a webcam is made with: the requested size and rate, the device name
        // (an empty one replaced), the device list; a destroyed webcam's calls throw.
        public static string WebCamSettings()
        {
            var cam = new WebCamTexture("ProbeCam", 320, 240, 30);
            var line = cam.deviceName + " " + cam.requestedWidth + "x" + cam.requestedHeight + "@" + (int)cam.requestedFPS + " " +
                cam.videoVerticallyMirrored + " " + cam.videoRotationAngle + " " + cam.didUpdateThisFrame;
            cam.requestedWidth = 64;
            cam.requestedHeight = 48;
            cam.requestedFPS = 15.0f;
            cam.deviceName = "Other";
            line += " " + cam.deviceName + " " + cam.requestedWidth + "x" + cam.requestedHeight + "@" + (int)cam.requestedFPS;
            var plain = new WebCamTexture();
            line += " | " + plain.deviceName + " " + plain.width + " ";
            plain.Play();
            line += plain.isPlaying + " |";
            foreach (WebCamDevice device in WebCamTexture.devices)
                line += " " + device.name + ":" + device.isFrontFacing;
            Object.DestroyImmediate(cam);
            line += " | " + Caught(() => { bool playing = cam.isPlaying; }) + " " + Caught(() => cam.GetPixels32());
            Object.DestroyImmediate(plain);
            return line;
        }

        // A movie texture as scripts see it.
        public static string MovieValues(MovieTexture movie)
        {
            var line = "" + (movie.audioClip != null) + " " + movie.loop + " " + (int)movie.duration + " " + movie.isReadyToPlay;
            movie.loop = true;
            movie.Play();
            line += " " + movie.loop + " " + movie.isPlaying;
            movie.Pause();
            movie.Stop();
            return line + " " + movie.isPlaying;
        }
    }
}

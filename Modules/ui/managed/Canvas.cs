// QuarnEngine.Canvas, managed side: the per-frame canvas update that UI code hooks
// into. The engine calls SendWillRenderCanvases once a frame, before any canvas
// rebuilds its batches.
namespace QuarnEngine
{
    public sealed class Canvas : Behaviour
    {
        public delegate void WillRenderCanvases();

        public static event WillRenderCanvases willRenderCanvases;

        // Called by the engine; an exception of a handler is the engine's to log.
        static void SendWillRenderCanvases()
        {
            WillRenderCanvases handlers = willRenderCanvases;
            if (handlers != null)
                handlers();
        }

        // Runs the canvas update now, as the frame would.
        public static void ForceUpdateCanvases()
        {
            SendWillRenderCanvases();
        }
    }
}

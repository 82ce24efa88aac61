using QuarnEngine;
using QuarnEngine.Experimental.Rendering;
using QuarnEngine.Rendering;

namespace Game
{
    // The sample's render pipeline asset (--pipeline), named by the graphics settings: its
    // pipeline draws every camera the way the built-in loop draws the cube scene, so the
    // window looks the same.
    public class FixturePipelineAsset : MonoBehaviour, IRenderPipelineAsset
    {
        FixturePipeline m_Pipeline;

        public IRenderPipeline CreatePipeline()
        {
            // The sample camera's background colour.
            m_Pipeline = new FixturePipeline(new Color(0.15f, 0.2f, 0.3f, 1.0f));
            Debug.Log("fixture pipeline created");
            return m_Pipeline;
        }

        public void DestroyCreatedInstances()
        {
            if (m_Pipeline != null)
                m_Pipeline.Dispose();
            m_Pipeline = null;
        }
    }

    // Per camera: cull, set the camera up, clear with a command buffer, draw the opaque
    // renderers with their unlit pass front to back, run the camera's after-opaque
    // command buffers, and submit.
    public class FixturePipeline : IRenderPipeline
    {
        readonly Color m_ClearColor;
        bool m_Logged;

        public FixturePipeline(Color clearColor) { m_ClearColor = clearColor; }

        public bool disposed { get; private set; }

        public void Dispose() { disposed = true; }

        public void Render(ScriptableRenderContext context, Camera[] cameras)
        {
            foreach (Camera camera in cameras)
            {
                ScriptableCullingParameters parameters;
                if (!CullResults.GetCullingParameters(camera, out parameters))
                    continue;
                CullResults cull = CullResults.Cull(ref parameters, context);
                context.SetupCameraProperties(camera);

                var clear = new CommandBuffer();
                clear.name = "Clear";
                clear.ClearRenderTarget(true, true, m_ClearColor);
                context.ExecuteCommandBuffer(clear);
                clear.Release();

                var settings = new DrawRendererSettings(camera, new ShaderPassName("SRPDefaultUnlit"));
                settings.sorting.flags = 0x3B; // SortFlags.CommonOpaque
                var filter = new FilterRenderersSettings();
                filter.renderQueueMin = 0;
                filter.renderQueueMax = 2500;
                filter.layerMask = -1;
                filter.renderingLayerMask = 0xFFFFFFFF;
                context.DrawRenderers(cull.visibleRenderers, ref settings, filter);
                // The camera's own after-opaque buffers (a script's AddCommandBuffer), where
                // the built-in loop runs them.
                CommandBuffer[] afterOpaque = camera.GetCommandBuffers(CameraEvent.AfterForwardOpaque);
                if (afterOpaque != null)
                    foreach (CommandBuffer buffer in afterOpaque)
                        context.ExecuteCommandBuffer(buffer);
                context.Submit();
            }
            if (!m_Logged)
            {
                m_Logged = true;
                Debug.Log("fixture pipeline rendered " + cameras.Length + " camera(s)");
            }
        }
    }
}

#pragma once

// The graphics playables: playables of kind 2 that each own a pooled temporary render
// texture (their output texture) and render into it when a texture output processes
// its tree in update stage 6. A mixer blends up to two inputs through the shared
// "Hidden/Compositing" material, a camera playable copies what its camera last
// rendered, a material-effect playable draws its inputs through a material pass; the
// texture output copies (or scales) its result into a target render texture. Main
// thread only: the process passes render through the calling thread's device.

#include "Modules/director/Playable.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <vector>

class Camera;
class Material;
class RenderTexture;
class Texture;

// Objects are held by instance id and resolved (loading on a miss) at every use, so a
// destroyed camera, material or texture just counts as none.
class TexturePlayable : public Playable
{
public:
    TexturePlayable() : Playable(kPlayableKindTexture) {}

    // No managed callbacks are ever made.
    bool IsNativeOnly() const override { return true; }
    TexturePlayable* AsTexturePlayable() override { return this; }
    // The core's Playable class.
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;
    // The base's clean-up, then the output texture goes back to the pool.
    void Cleanup() override;

    // Null for none or a texture that no longer exists.
    RenderTexture* GetOutputTexture() const;
    // An output texture of exactly that size: kept when it has it, else the old one
    // goes back to the pool and a new temporary one (RGBA, no depth) is taken. Null,
    // with the current texture left in place, for a width or height of 0 or below.
    RenderTexture* EnsureOutputTexture(int32_t width, int32_t height);
    void ReleaseOutputTexture();
    int32_t GetOutputTextureInstanceID() const { return m_OutputTexture; }

private:
    int32_t m_OutputTexture = 0;
};

// Blends the first two qualifying inputs (kind 2, weight above 0, playing, with an
// output texture) into an output texture as large as the largest of them, in each
// direction. Without a qualifying input nothing is drawn and the output keeps its
// contents.
class TextureMixerPlayable : public TexturePlayable
{
public:
    // Initialize runs here.
    TextureMixerPlayable();

    void ProcessFrame(const PlayableFrameData& frame) override;
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;

    // Makes the shared compositing material on first use. Errors: "TextureMixerPlayable::
    // Initialize : Could not find material Hidden/Compositing" (no shader or no pass),
    // "... Material %s contains no shader Hidden/Compositing", "... Shader %s in material
    // Hidden/Compositing contains no internal shader."; the clean-up callback that
    // deletes the material is registered once.
    static void Initialize();
    // One full-target quad of the compositing material's pass: "_MainTex" first,
    // "_SecondTex" second (may be null), "_AlphaParam" and "_SecondAlphaParam"; the
    // textures are unbound again afterwards. Nothing without the material or first.
    void Blend(Texture* first, Texture* second, RenderTexture* destination, float alpha, float secondAlpha);

private:
    int32_t m_Pass = 0;
};

// The shared compositing material, null until a mixer made it (tests).
Material* GetCompositingMaterial();
// The engine clean-up callback: deletes the shared material and unregisters itself.
void ReleaseCompositingMaterial();

// Copies its camera's current target render texture into its output texture, resized
// to it; a camera rendering to the screen or none leaves the output alone. Accepts no
// input connections.
class CameraPlayable : public TexturePlayable
{
public:
    CameraPlayable() = default;

    void ProcessFrame(const PlayableFrameData& frame) override;
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;
    bool ConnectInput(int32_t, Playable*, int32_t, float) override { return false; }

    void SetCamera(Camera* camera);
    // Null for none or a camera that is gone.
    Camera* GetCamera() const;
    int32_t GetCameraInstanceID() const { return m_Camera; }

private:
    int32_t m_Camera = 0;
};

// Feeds its texture-playable inputs, in port order, to the texture properties of its
// material (one property per texture-playable input, whether or not it had an output
// texture yet), then blits the first input's texture through the material's pass into
// an output texture as large as the largest input. Missing pieces draw nothing.
class MaterialEffectPlayable : public TexturePlayable
{
public:
    MaterialEffectPlayable() = default;

    void ProcessFrame(const PlayableFrameData& frame) override;
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;

    void SetMaterial(Material* material);
    Material* GetMaterial() const;
    // -1 (every pass of the shader) by default; not range-checked here (the blit reports).
    void SetPass(int32_t pass) { m_Pass = pass; }
    int32_t GetPass() const { return m_Pass; }

private:
    int32_t m_Material = 0;
    int32_t m_Pass = -1;
};

// Puts the result of its tree into a target render texture once per evaluation, in
// update stage 6: an equal-sized result is copied on the device, another one blitted
// to the target's size, a missing result clears the target. Destroying the output
// clears its target.
class TexturePlayableOutput : public PlayableOutput
{
public:
    TexturePlayableOutput(uint32_t nameHash, PlayableGraph* graph) : PlayableOutput(nameHash, graph) {}

    void OnOutputDestroy() override;
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;
    int32_t GetOutputKind() const override { return kPlayableOutputTexture; }
    void CollectStageCallbacks(std::vector<PlayableStageCallbackEntry>& entries) override;
    void OnOutputChanged() override {}

    RenderTexture* GetTarget() const;
    // 0 for none.
    void SetTarget(int32_t instanceID) { m_Target = instanceID; }
    int32_t GetTargetInstanceID() const { return m_Target; }

    // The stage-6 callback, for the outputs in list order: the tree under the
    // evaluated playable (the source, or the playable on its source input port when
    // that port is one of the source's inputs) is processed bottom-up, each playing
    // playable after its inputs, then its output texture reaches the target.
    static void ProcessTextureOutputs(dynamic_array<PlayableOutput*>& outputs);

private:
    int32_t m_Target = 0;
};

// A texture output named name (its hash is the name's CRC-32), at the end of the
// graph's outputs.
TexturePlayableOutput* CreateTexturePlayableOutput(PlayableGraph& graph, const char* name);
// A new graphics playable of the graph (label "Director", 16-byte alignment); a mixer
// gets its two inputs.
TextureMixerPlayable* CreateTextureMixerPlayable(PlayableGraph& graph);
CameraPlayable* CreateCameraPlayable(PlayableGraph& graph, Camera* camera);
MaterialEffectPlayable* CreateMaterialEffectPlayable(PlayableGraph& graph, Material* material, int32_t pass);

// The noise, texture-sheet and custom-data modules of a particle system as scripts see
// them.
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public enum ParticleSystemNoiseQuality { Low = 0, Medium = 1, High = 2 }
    public enum ParticleSystemAnimationMode { Grid = 0, Sprites = 1 }
    public enum ParticleSystemAnimationType { WholeSheet = 0, SingleRow = 1 }
    public enum ParticleSystemCustomDataMode { Disabled = 0, Vector = 1, Color = 2 }
    public enum ParticleSystemCustomData { Custom1 = 0, Custom2 = 1 }
    [System.Flags] public enum UVChannelFlags { UV0 = 1, UV1 = 2, UV2 = 4, UV3 = 8 }

    public sealed partial class ParticleSystem
    {
        public partial struct NoiseModule
        {
            internal ParticleSystem m_ParticleSystem;
            internal NoiseModule(ParticleSystem particleSystem) { m_ParticleSystem = particleSystem; }

            public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
            public bool separateAxes { get { return GetSeparateAxes(m_ParticleSystem); } set { SetSeparateAxes(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSeparateAxes(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSeparateAxes(ParticleSystem system, bool value);
            public MinMaxCurve strengthX { get { MinMaxCurve value = new MinMaxCurve(); GetStrengthX(m_ParticleSystem, ref value); return value; } set { SetStrengthX(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStrengthX(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStrengthX(ParticleSystem system, ref MinMaxCurve curve);
            public float strengthXMultiplier { get { return GetStrengthXMultiplier(m_ParticleSystem); } set { SetStrengthXMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStrengthXMultiplier(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStrengthXMultiplier(ParticleSystem system, float multiplier);
            public MinMaxCurve strengthY { get { MinMaxCurve value = new MinMaxCurve(); GetStrengthY(m_ParticleSystem, ref value); return value; } set { SetStrengthY(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStrengthY(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStrengthY(ParticleSystem system, ref MinMaxCurve curve);
            public float strengthYMultiplier { get { return GetStrengthYMultiplier(m_ParticleSystem); } set { SetStrengthYMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStrengthYMultiplier(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStrengthYMultiplier(ParticleSystem system, float multiplier);
            public MinMaxCurve strengthZ { get { MinMaxCurve value = new MinMaxCurve(); GetStrengthZ(m_ParticleSystem, ref value); return value; } set { SetStrengthZ(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStrengthZ(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStrengthZ(ParticleSystem system, ref MinMaxCurve curve);
            public float strengthZMultiplier { get { return GetStrengthZMultiplier(m_ParticleSystem); } set { SetStrengthZMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStrengthZMultiplier(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStrengthZMultiplier(ParticleSystem system, float multiplier);
            public float frequency { get { return GetFrequency(m_ParticleSystem); } set { SetFrequency(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFrequency(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFrequency(ParticleSystem system, float value);
            public bool damping { get { return GetDamping(m_ParticleSystem); } set { SetDamping(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetDamping(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDamping(ParticleSystem system, bool value);
            public int octaveCount { get { return GetOctaveCount(m_ParticleSystem); } set { SetOctaveCount(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetOctaveCount(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetOctaveCount(ParticleSystem system, int value);
            public float octaveMultiplier { get { return GetOctaveMultiplier(m_ParticleSystem); } set { SetOctaveMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetOctaveMultiplier(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetOctaveMultiplier(ParticleSystem system, float value);
            public float octaveScale { get { return GetOctaveScale(m_ParticleSystem); } set { SetOctaveScale(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetOctaveScale(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetOctaveScale(ParticleSystem system, float value);
            public ParticleSystemNoiseQuality quality { get { return GetQuality(m_ParticleSystem); } set { SetQuality(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemNoiseQuality GetQuality(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetQuality(ParticleSystem system, ParticleSystemNoiseQuality value);
            public MinMaxCurve scrollSpeed { get { MinMaxCurve value = new MinMaxCurve(); GetScrollSpeed(m_ParticleSystem, ref value); return value; } set { SetScrollSpeed(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetScrollSpeed(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetScrollSpeed(ParticleSystem system, ref MinMaxCurve curve);
            public float scrollSpeedMultiplier { get { return GetScrollSpeedMultiplier(m_ParticleSystem); } set { SetScrollSpeedMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetScrollSpeedMultiplier(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetScrollSpeedMultiplier(ParticleSystem system, float multiplier);
            public bool remapEnabled { get { return GetRemapEnabled(m_ParticleSystem); } set { SetRemapEnabled(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetRemapEnabled(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRemapEnabled(ParticleSystem system, bool value);
            public MinMaxCurve remapX { get { MinMaxCurve value = new MinMaxCurve(); GetRemapX(m_ParticleSystem, ref value); return value; } set { SetRemapX(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRemapX(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRemapX(ParticleSystem system, ref MinMaxCurve curve);
            public float remapXMultiplier { get { return GetRemapXMultiplier(m_ParticleSystem); } set { SetRemapXMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRemapXMultiplier(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRemapXMultiplier(ParticleSystem system, float multiplier);
            public MinMaxCurve remapY { get { MinMaxCurve value = new MinMaxCurve(); GetRemapY(m_ParticleSystem, ref value); return value; } set { SetRemapY(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRemapY(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRemapY(ParticleSystem system, ref MinMaxCurve curve);
            public float remapYMultiplier { get { return GetRemapYMultiplier(m_ParticleSystem); } set { SetRemapYMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRemapYMultiplier(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRemapYMultiplier(ParticleSystem system, float multiplier);
            public MinMaxCurve remapZ { get { MinMaxCurve value = new MinMaxCurve(); GetRemapZ(m_ParticleSystem, ref value); return value; } set { SetRemapZ(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRemapZ(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRemapZ(ParticleSystem system, ref MinMaxCurve curve);
            public float remapZMultiplier { get { return GetRemapZMultiplier(m_ParticleSystem); } set { SetRemapZMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRemapZMultiplier(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRemapZMultiplier(ParticleSystem system, float multiplier);
            public MinMaxCurve positionAmount { get { MinMaxCurve value = new MinMaxCurve(); GetPositionAmount(m_ParticleSystem, ref value); return value; } set { SetPositionAmount(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetPositionAmount(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetPositionAmount(ParticleSystem system, ref MinMaxCurve curve);
            public MinMaxCurve rotationAmount { get { MinMaxCurve value = new MinMaxCurve(); GetRotationAmount(m_ParticleSystem, ref value); return value; } set { SetRotationAmount(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRotationAmount(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRotationAmount(ParticleSystem system, ref MinMaxCurve curve);
            public MinMaxCurve sizeAmount { get { MinMaxCurve value = new MinMaxCurve(); GetSizeAmount(m_ParticleSystem, ref value); return value; } set { SetSizeAmount(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSizeAmount(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeAmount(ParticleSystem system, ref MinMaxCurve curve);
        }

        public partial struct TextureSheetAnimationModule
        {
            internal ParticleSystem m_ParticleSystem;
            internal TextureSheetAnimationModule(ParticleSystem particleSystem) { m_ParticleSystem = particleSystem; }

            public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
            public ParticleSystemAnimationMode mode { get { return GetMode(m_ParticleSystem); } set { SetMode(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemAnimationMode GetMode(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMode(ParticleSystem system, ParticleSystemAnimationMode value);
            public int numTilesX { get { return GetNumTilesX(m_ParticleSystem); } set { SetNumTilesX(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetNumTilesX(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetNumTilesX(ParticleSystem system, int value);
            public int numTilesY { get { return GetNumTilesY(m_ParticleSystem); } set { SetNumTilesY(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetNumTilesY(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetNumTilesY(ParticleSystem system, int value);
            public ParticleSystemAnimationType animation { get { return GetAnimationType(m_ParticleSystem); } set { SetAnimationType(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemAnimationType GetAnimationType(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAnimationType(ParticleSystem system, ParticleSystemAnimationType value);
            public bool useRandomRow { get { return GetUseRandomRow(m_ParticleSystem); } set { SetUseRandomRow(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetUseRandomRow(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetUseRandomRow(ParticleSystem system, bool value);
            public MinMaxCurve frameOverTime { get { MinMaxCurve value = new MinMaxCurve(); GetFrameOverTime(m_ParticleSystem, ref value); return value; } set { SetFrameOverTime(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetFrameOverTime(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFrameOverTime(ParticleSystem system, ref MinMaxCurve curve);
            public float frameOverTimeMultiplier { get { return GetFrameOverTimeMultiplier(m_ParticleSystem); } set { SetFrameOverTimeMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFrameOverTimeMultiplier(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFrameOverTimeMultiplier(ParticleSystem system, float multiplier);
            public MinMaxCurve startFrame { get { MinMaxCurve value = new MinMaxCurve(); GetStartFrame(m_ParticleSystem, ref value); return value; } set { SetStartFrame(m_ParticleSystem, ref value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartFrame(ParticleSystem system, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartFrame(ParticleSystem system, ref MinMaxCurve curve);
            public float startFrameMultiplier { get { return GetStartFrameMultiplier(m_ParticleSystem); } set { SetStartFrameMultiplier(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartFrameMultiplier(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartFrameMultiplier(ParticleSystem system, float multiplier);
            public int cycleCount { get { return GetCycleCount(m_ParticleSystem); } set { SetCycleCount(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetCycleCount(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetCycleCount(ParticleSystem system, int value);
            public int rowIndex { get { return GetRowIndex(m_ParticleSystem); } set { SetRowIndex(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetRowIndex(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRowIndex(ParticleSystem system, int value);
            public UVChannelFlags uvChannelMask { get { return GetUVChannelMask(m_ParticleSystem); } set { SetUVChannelMask(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern UVChannelFlags GetUVChannelMask(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetUVChannelMask(ParticleSystem system, UVChannelFlags value);
            public float flipU { get { return GetFlipU(m_ParticleSystem); } set { SetFlipU(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFlipU(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFlipU(ParticleSystem system, float value);
            public float flipV { get { return GetFlipV(m_ParticleSystem); } set { SetFlipV(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFlipV(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFlipV(ParticleSystem system, float value);
            public int spriteCount { get { return GetSpriteCount(m_ParticleSystem); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetSpriteCount(ParticleSystem system);
            public void AddSprite(Sprite sprite) { AddSprite(m_ParticleSystem, sprite); }
            public void RemoveSprite(int index) { RemoveSprite(m_ParticleSystem, index); }
            public void SetSprite(int index, Sprite sprite) { SetSprite(m_ParticleSystem, index, sprite); }
            public Sprite GetSprite(int index) { return GetSprite(m_ParticleSystem, index); }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void AddSprite(ParticleSystem system, Sprite sprite);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void RemoveSprite(ParticleSystem system, int index);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSprite(ParticleSystem system, int index, Sprite sprite);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern Sprite GetSprite(ParticleSystem system, int index);
        }

        public partial struct CustomDataModule
        {
            internal ParticleSystem m_ParticleSystem;
            internal CustomDataModule(ParticleSystem particleSystem) { m_ParticleSystem = particleSystem; }

            public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
            public void SetMode(ParticleSystemCustomData stream, ParticleSystemCustomDataMode mode) { SetMode(m_ParticleSystem, (int)stream, mode); }
            public ParticleSystemCustomDataMode GetMode(ParticleSystemCustomData stream) { return GetMode(m_ParticleSystem, (int)stream); }
            public void SetVectorComponentCount(ParticleSystemCustomData stream, int count) { SetVectorComponentCount(m_ParticleSystem, (int)stream, count); }
            public int GetVectorComponentCount(ParticleSystemCustomData stream) { return GetVectorComponentCount(m_ParticleSystem, (int)stream); }
            public void SetVector(ParticleSystemCustomData stream, int component, MinMaxCurve curve) { SetVector(m_ParticleSystem, (int)stream, component, ref curve); }
            public MinMaxCurve GetVector(ParticleSystemCustomData stream, int component) { MinMaxCurve curve = new MinMaxCurve(); GetVector(m_ParticleSystem, (int)stream, component, ref curve); return curve; }
            public void SetColor(ParticleSystemCustomData stream, MinMaxGradient gradient) { SetColor(m_ParticleSystem, (int)stream, ref gradient); }
            public MinMaxGradient GetColor(ParticleSystemCustomData stream) { MinMaxGradient gradient = new MinMaxGradient(); GetColor(m_ParticleSystem, (int)stream, ref gradient); return gradient; }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMode(ParticleSystem system, int stream, ParticleSystemCustomDataMode mode);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystemCustomDataMode GetMode(ParticleSystem system, int stream);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetVectorComponentCount(ParticleSystem system, int stream, int count);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetVectorComponentCount(ParticleSystem system, int stream);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetVector(ParticleSystem system, int stream, int component, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetVector(ParticleSystem system, int stream, int component, ref MinMaxCurve curve);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetColor(ParticleSystem system, int stream, ref MinMaxGradient gradient);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetColor(ParticleSystem system, int stream, ref MinMaxGradient gradient);
        }

        public NoiseModule noise { get { return new NoiseModule(this); } }
        public TextureSheetAnimationModule textureSheetAnimation { get { return new TextureSheetAnimationModule(this); } }
        public CustomDataModule customData { get { return new CustomDataModule(this); } }
    }
}

// The noise, texture-sheet and custom-data modules' values, the texture sheet's sprite
// list and the custom-data streams as scripts see them. The modules' properties are
// written from ModuleViews.table.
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
        public partial struct TextureSheetAnimationModule
        {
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
    }
}

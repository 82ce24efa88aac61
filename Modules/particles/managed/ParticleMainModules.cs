// The emission module's bursts as scripts see them. The main and emission modules'
// properties are written from ModuleViews.table.
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public sealed partial class ParticleSystem
    {
        public partial struct EmissionModule
        {
            public void SetBurst(int index, Burst burst) { INTERNAL_CALL_SetBurst(m_ParticleSystem, index, ref burst); }
            public Burst GetBurst(int index) { Burst burst; INTERNAL_CALL_GetBurst(m_ParticleSystem, index, out burst); return burst; }
            public void SetBursts(Burst[] bursts) { SetBursts(bursts, bursts.Length); }
            public void SetBursts(Burst[] bursts, int size) { burstCount = size; for (int i = 0; i < size; i++) SetBurst(i, bursts[i]); }
            public int GetBursts(Burst[] bursts) { int count = burstCount; for (int i = 0; i < count && i < bursts.Length; i++) bursts[i] = GetBurst(i); return count; }
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_SetBurst(ParticleSystem system, int index, ref Burst burst);
            [MethodImpl(MethodImplOptions.InternalCall)] static extern void INTERNAL_CALL_GetBurst(ParticleSystem system, int index, out Burst burst);
        }
    }
}

// The values the trail module takes. The trail and lights modules' properties are
// written from ModuleViews.table.

namespace QuarnEngine
{
    public enum ParticleSystemTrailMode { PerParticle = 0, Ribbon = 1 }
    public enum ParticleSystemTrailTextureMode { Stretch = 0, Tile = 1, DistributePerSegment = 2, RepeatPerSegment = 3 }
}

// The values the modules that move particles take. Their properties are written from
// ModuleViews.table.

namespace QuarnEngine
{
    public enum ParticleSystemInheritVelocityMode { Initial = 0, Current = 1 }
}

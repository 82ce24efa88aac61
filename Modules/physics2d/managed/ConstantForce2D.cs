// QuarnEngine.ConstantForce2D: every property is one internal call.
using System.Runtime.CompilerServices;

namespace QuarnEngine
{
    public sealed partial class ConstantForce2D : Behaviour
    {
        public Vector2 force
        {
            get { Vector2 value; get_force_Injected(out value); return value; }
            set { set_force_Injected(ref value); }
        }
        public Vector2 relativeForce
        {
            get { Vector2 value; get_relativeForce_Injected(out value); return value; }
            set { set_relativeForce_Injected(ref value); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_force_Injected(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_force_Injected(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_relativeForce_Injected(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_relativeForce_Injected(ref Vector2 value);
    }
}

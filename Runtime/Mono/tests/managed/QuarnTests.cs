// Managed code the scripting runtime tests call into, and that calls back into native
// code through internal calls. The tests register every internal call declared here
// before any of them runs (an unregistered one aborts the process).
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QuarnTests
{
    public interface IThing { }

    public abstract class AbstractThing : IThing { }

    public class Thing : AbstractThing
    {
        public int number;
        public Thing() { number = 7; }
    }

    public class Unrelated { }

    public class Base
    {
        public void Inherited() { }
        public void Mixed() { }
        public virtual int Kind() { return 1; }
    }

    public class Derived : Base
    {
        public static void Mixed(int value) { }
        public static int Add(int a, int b) { return a + b; }
        public void Pair(int a, string b) { }
        public void Generic<T>() { }
        public override int Kind() { return 2; }
        public int[] numbers;
        public List<int> list;
        private int hidden;
        protected int family;
        public static bool Negate(bool value) { return !value; }
        public static float Half(float value) { return value / 2; }
        public static string Echo(string text) { return text; }
        // Number formatting reaches the runtime's native helper library.
        public static string NumberText(float value) { return value.ToString(System.Globalization.CultureInfo.InvariantCulture) + "|" + string.Format(System.Globalization.CultureInfo.InvariantCulture, "{0:F2}", value); }
        public static object Identity(object value) { return value; }
        public static int TakeThing(Thing thing) { return thing == null ? -1 : thing.number; }
        public static void Throw() { throw new InvalidOperationException("thrown on purpose"); }
        public static int ThrowInt() { throw new InvalidOperationException("thrown on purpose"); }
        public static void Out(out string text, out int number) { text = "written"; number = 42; }
        public int Instance() { return hidden + family + 1; }
        public static long Sum12(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k, int l)
        {
            return a + b + c + d + e + f + g + h + i + j + k + l;
        }
    }

    public class OnlyParameterizedConstructor
    {
        public static int constructed;
        public OnlyParameterizedConstructor(int value) { constructed = value; }
    }

    public class BaseWithConstructor
    {
        public static int constructed;
        public BaseWithConstructor() { constructed++; }
    }

    public class ThrowingConstructor
    {
        public ThrowingConstructor() { throw new ArgumentException("constructor failed"); }
    }

    public class MarkedAttribute : Attribute { }

    [Marked]
    public class MarkedThing
    {
        [Marked] public int marked;
        public int plain;
        [Marked] public void MarkedMethod() { }
        public void PlainMethod() { }
    }

    public struct Blittable { public int a; public float b; public long c; }
    public struct NotBlittableReference { public string text; }
    public struct NotBlittableBoolean { public bool flag; }
    public enum Colour { Red, Green }
    public class Generic<T> { public T value; }

    // The managed side of an engine object: the native object's pointer right after
    // the object header.
    public class Wrapper
    {
        public IntPtr nativeObject;

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern int GetValue();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int Length(string text);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void RaiseByName(string className, string message);

        [DllImport("__Internal", EntryPoint = "QuarnTestNativeGetValue")]
        static extern int NativeGetValue(IntPtr nativeObject);

        // The message of the exception the call raises, or "none".
        public static string MessageOf(Wrapper wrapper)
        {
            try { wrapper.GetValue(); return "none"; }
            catch (NullReferenceException e) { return "NullReferenceException:" + e.Message; }
        }

        public static string LengthMessage(string text)
        {
            try { return Length(text).ToString(); }
            catch (NullReferenceException e) { return "NullReferenceException:" + e.Message; }
        }

        public static string RaiseMessage(string className, string message)
        {
            try { RaiseByName(className, message); return "none"; }
            catch (Exception e) { return e.GetType().FullName + ":" + e.Message; }
        }

        public static long CallInternal(Wrapper wrapper, int count)
        {
            long sum = 0;
            for (int i = 0; i < count; ++i)
                sum += wrapper.GetValue();
            return sum;
        }

        public static long CallPInvoke(Wrapper wrapper, int count)
        {
            long sum = 0;
            for (int i = 0; i < count; ++i)
                sum += NativeGetValue(wrapper.nativeObject);
            return sum;
        }
    }

    public static class Faults
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void CrashNative();

        // A native fault below a managed frame.
        public static void CrashFromManaged()
        {
            CrashNative();
        }

        public static string NullDereference()
        {
            try
            {
                object nothing = null;
                return nothing.ToString();
            }
            catch (NullReferenceException)
            {
                return "NullReferenceException";
            }
        }

        public static int WeakHandleOfGarbage()
        {
            return (int)GCHandle.ToIntPtr(GCHandle.Alloc(new object(), GCHandleType.Weak));
        }
    }

    // Exceptions whose text the engine's log extraction reads.
    public class BlamedException : Exception
    {
        readonly string m_Trace;
        public BlamedException(string message, string trace) : base(message) { m_Trace = trace; }
        public override string StackTrace { get { return m_Trace; } }
    }

    public class PoisonedException : Exception
    {
        public override string Message { get { throw new InvalidOperationException("poisoned"); } }
    }

    public static class Throwers
    {
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void Inner() { throw new InvalidOperationException("inner broke"); }

        public static void Outer()
        {
            try
            {
                Inner();
            }
            catch (Exception inner)
            {
                throw new ArgumentException("outer broke", inner);
            }
        }

        public static void Blamed(string trace) { throw new BlamedException("blamed", trace); }
        public static void Poisoned() { throw new PoisonedException(); }
    }

    public static class Traces
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string NativeTrace();

        [MethodImpl(MethodImplOptions.NoInlining)]
        public static string FromManaged() { return NativeTrace(); }
    }

    // The runtime's shutdown runs the domain's exit handlers; this one says so on the
    // standard error.
    public static class ExitProbe
    {
        public static void Hook()
        {
            AppDomain.CurrentDomain.ProcessExit += (sender, e) => Console.Error.WriteLine("the domain's exit handlers ran");
        }
    }
}

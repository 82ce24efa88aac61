// Managed code the scripting runtime tests call into and that calls back into native
// code through internal calls (each registered by the tests before it is called).
using System;
using System.Runtime.CompilerServices;

namespace QuarnTests
{
    public class Calls
    {
        public static int Add(int a, int b) { return a + b; }
    }
}

using System;
using System.Runtime.CompilerServices;

namespace QuarnTests
{
    // A script's view of the tag lookup: the id, or what it raised.
    public static class TagQuery
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern int TagFromName(string name);

        public static string Describe(string name)
        {
            try
            {
                return "tag " + TagFromName(name);
            }
            catch (Exception e)
            {
                return e.GetType().FullName + ": " + e.Message;
            }
        }
    }
}

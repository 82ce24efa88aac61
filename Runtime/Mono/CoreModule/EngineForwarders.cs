// "QuarnEngine.dll": the engine assembly of index 0, whose types live in the core
// module.
using System.Runtime.CompilerServices;

[assembly: TypeForwardedTo(typeof(QuarnEngine.Object))]
[assembly: TypeForwardedTo(typeof(QuarnEngine.MonoBehaviour))]
[assembly: TypeForwardedTo(typeof(QuarnEngine.ClassLibraryInitializer))]
[assembly: TypeForwardedTo(typeof(QuarnEngine.QuarnException))]

#pragma once

// The script calls of QuarnEngine.AvatarBuilder: a humanoid build from a managed human
// description and a generic build with a root-motion transform name. Each makes a new
// Avatar (also when the build is refused, which is logged as an error) and returns its
// wrapper; a null or destroyed GameObject raises "go is null". Run by the animation
// module's binding step.
void RegisterAvatarBuilderBindings();

#pragma once

// The 29 script calls of QuarnEngine.Playables.PlayableDirector: the first seven from a
// pair of tables, the rest one by one. Run once by the module "DirectorPlayables"'s binding step.
void RegisterPlayableDirectorBindings();

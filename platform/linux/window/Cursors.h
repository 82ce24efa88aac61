#pragma once

// The platform's cursors made from textures. The player keeps none yet (the default
// cursor is SDL's own, which is never freed here), so the engine clean-up's release
// of them has nothing to free. Main thread only.
void CleanupCursors();

#pragma once

// The script questions of the asset bundles (loading by script type, patching script
// components), answered by the scripting runtime. The runtime's start installs them
// (InitializeScriptingRuntimeDomain) and its shutdown removes them: an explicit call,
// not a static initialiser, which a file-by-file link would drop with this file.
void InstallAssetBundleScriptQueries();
void RemoveAssetBundleScriptQueries();

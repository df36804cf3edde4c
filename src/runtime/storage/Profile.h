#pragma once
#include <filesystem>
#include <string>

namespace rt {

// The folder a profile keeps its preferences and credentials in, from the --profile flag:
//   ""            -> $XDG_CONFIG_HOME/zandokai/default   ($HOME/.config when XDG is unset)
//   "NAME"        -> $XDG_CONFIG_HOME/zandokai/NAME
//   "some/folder" -> that folder itself (anything with a '/')
// Several profiles on one machine let two local players, or a test run, keep separate
// settings. A name of ".", ".." or only spaces falls back to the default with a Notice.
// The folder is created; a failure to create it is reported by Notice and the path is still
// returned, so later writes report their own errors.
std::filesystem::path ResolveProfileDir(const std::string& profileFlag);

}  // namespace rt

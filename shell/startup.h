#pragma once

#include <string>

#include "internal/base/status.h"

namespace tidemarsh::shell {

// The data directory: TIDEMARSH_DATA_DIR (trimmed) when not empty, else the
// per-user configuration directory joined with "Tidemarsh" ($XDG_CONFIG_HOME,
// else $HOME/.config; %AppData% on Windows).
Result<std::string> ResolveDataDir();

// True exactly when TIDEMARSH_HEADLESS is "1" after trimming.
bool IsHeadless();

// The file in the data folder that the running program holds locked.
inline constexpr const char* kDataDirLockFile = "tidemarsh.lock";

// Takes the lock of the data folder `dir` (an flock on kDataDirLockFile,
// which records the holder's process id) for the rest of the process. A
// folder another process holds fails with kConflict and the message for
// the user; any other failure is kInternal.
Status LockDataDir(const std::string& dir);

// What `tidemarsh --help` prints: the options, the environment variables and
// the data directory (with the one in effect now).
std::string HelpText();

// The whole start-up: the command line (--help, --version), then the window
// plug-in unless headless, the data directory, store, API server, then
// headless serving or the window. Returns the process exit status.
int Main(int argc, char** argv);

}  // namespace tidemarsh::shell

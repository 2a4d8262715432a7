#pragma once

#include <functional>
#include <string>
#include <vector>

#include "internal/base/status.h"
#include "internal/webui/assets.h"

namespace tidemarsh::shell {

class App;

// The compiled-in UI files the window serves: webui::FindAsset of the
// program's own UI library.
using AssetLookup = const webui::Asset* (*)(std::string_view path);

// The desktop window: shows the UI files of `find_asset`, binds `app` into the
// page and runs the toolkit's main loop on the calling thread until the
// window closes. `on_close` runs once when the window closes, before the
// function returns.
using RunWindowFn = Status (*)(App& app, AssetLookup find_asset,
                               const std::function<void()>& on_close);

// The window host lives in a plug-in, a shared object that the program loads
// only when a window is wanted, so that a headless process maps none of the
// toolkit's libraries and runs on a machine that has none of them.
//
// The plug-in exports one object of this type under kWindowPluginSymbol. It
// calls back into the program only through `App`, whose methods the program
// exports to it (window_plugin.dynlist), and the lookup it is given; it must
// come from the same build as the program, which `abi` and `version` check.
struct WindowPlugin {
  int abi;
  const char* version;
  // Connects to the display; an error when there is none. Start-up calls it
  // before it opens anything, and `run` calls it again (a no-op then).
  Status (*open_display)();
  RunWindowFn run;
};

// Raised whenever `App`, `webui::Asset` or WindowPlugin change shape.
inline constexpr int kWindowPluginAbi = 1;
inline constexpr char kWindowPluginSymbol[] = "tidemarsh_window_plugin";
// The Linux host's file. A host for another platform builds its own plug-in
// with the same entry object.
inline constexpr char kWindowPluginFile[] = "tidemarsh-window-gtk.so";

// The desktop entry's id (packaging/<id>.desktop, the AppStream id): the
// window's Wayland app id and X11 instance name. kWindowClass is its X11
// class, the entry's StartupWMClass.
inline constexpr char kDesktopAppId[] = "cn.tidemarsh.Tidemarsh";
inline constexpr char kWindowClass[] = "Tidemarsh";

// Where the plug-in is looked for, in order: beside the executable (the build
// tree), then in lib/tidemarsh beside the executable's bin folder (installed).
std::vector<std::string> WindowPluginCandidates(const std::string& exe_dir);

// Loads the window plug-in once and returns it. The error is a line for the
// user: no plug-in found, one that cannot be loaded (for example its toolkit
// libraries are not installed), or one of another build.
Result<const WindowPlugin*> LoadWindowHost();

// LoadWindowHost, then the display, then the window.
Status RunWindow(App& app, AssetLookup find_asset, const std::function<void()>& on_close);

}  // namespace tidemarsh::shell

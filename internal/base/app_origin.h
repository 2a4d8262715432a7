#pragma once

namespace tidemarsh {

// The origin of the page shown in the desktop window. The window host serves
// the compiled-in UI under this scheme and host, and the API answers
// cross-origin requests only from here and from its own address.
inline constexpr const char* kWindowScheme = "tidemarsh";
inline constexpr const char* kWindowHost = "app";
inline constexpr const char* kWindowOrigin = "tidemarsh://app";

inline constexpr const char* kVersion = "1.0.0";

}  // namespace tidemarsh

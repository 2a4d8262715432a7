#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidemarsh {

// Removes ASCII white space (and the full-width blank U+3000) at both ends.
std::string Trim(std::string_view s);

// The environment variable's value with white space trimmed; "" when unset.
std::string Getenv(const char* name);

// Reads a whole signed decimal 64-bit integer (optional sign, digits only).
std::optional<int64_t> ParseInt64(std::string_view s);

// Reads a whole decimal number as strtod would, rejecting trailing text,
// empty text, NaN and infinities.
std::optional<double> ParseDouble(std::string_view s);

// True when `s` is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);

// Number of characters (not bytes) of UTF-8 text.
size_t CharCount(std::string_view s);

// printf into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tidemarsh

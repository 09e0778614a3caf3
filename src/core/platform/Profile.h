#pragma once

#include <string>
#include <string_view>

// The application profile: one INI file, Tallymap.ini, under the user's
// configuration folder ($XDG_CONFIG_HOME/Tallymap, default ~/.config/Tallymap).
namespace platform {

// A missing value, or one that is not a whole number, reads as nDefault.
int GetProfileInt(std::string_view section, std::string_view key, int nDefault);
std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view strDefault);
// The store is written at once; false when the file cannot be written.
bool WriteProfileInt(std::string_view section, std::string_view key, int nValue);
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value);

// Where the profile file lives.
std::string ProfileFilePath();

} // namespace platform

// Where a Linux user's files live, and small whole-file helpers. Reads the environment on every call,
// so tests can point HOME and XDG_CONFIG_HOME at a temporary directory.
#pragma once

#include <string>
#include <vector>

namespace quindral {

// $XDG_CONFIG_HOME when it is set to an absolute path, else $HOME/.config; empty without either.
std::string UserConfigBase();
std::string HomeDir();

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates path and its missing parents; true when it exists as a directory afterwards.
bool ForceDirectories(const std::string& path);
// The file's lines without their line ends; false when it cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>& lines);
// Writes through a temporary file renamed over path, so a failed write never leaves half a file.
bool WriteLines(const std::string& path, const std::vector<std::string>& lines);
// Creates or overwrites dest with the whole of source; false when source is missing or dest's
// directory cannot be made.
bool CopyFileWhole(const std::string& source, const std::string& dest);
// Names of the entries of a directory (files and folders alike), sorted; empty when it cannot be read.
std::vector<std::string> ListDirectory(const std::string& path);

} // namespace quindral

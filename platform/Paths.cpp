/*
 * Finds the user's home and configuration base from the environment and wraps std::filesystem and
 * file streams for existence checks, directory creation, whole-file line reading and writing,
 * copying and listing. The filesystem calls take an error_code and report failure as false or an
 * empty result.
 */
#include "platform/Paths.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

#include "platform/TextUtil.h"

namespace quindral {

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as an empty string.
    return value ? value : "";
}

} // namespace

std::string HomeDir() {
    return Env("HOME");
}

std::string UserConfigBase() {
    const std::string xdg = Env("XDG_CONFIG_HOME");
    // Relative values are invalid by the base-directory rules and must be ignored.
    if (!xdg.empty() && xdg.front() == '/') return xdg;
    const std::string home = HomeDir();
    if (home.empty()) return {};
    return home + "/.config";
}

bool FileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

bool DirectoryExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

bool ForceDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::error_code error;
    // Its error is not checked: success is judged by whether the directory exists afterwards, so
    // an existing one also counts.
    fs::create_directories(path, error);
    return DirectoryExists(path);
}

bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that opens but fails mid-read gives false and leaves lines untouched.
    if (in.bad()) return false;
    lines = SplitLines(text);
    return true;
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    // The process id in the name keeps two processes writing the same path off each other's
    // temporary file.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        for (const std::string& line : lines)
            out << line << '\n';
        out.flush();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (!error) return true;
    // A failed rename leaves path as it was and removes the temporary file.
    fs::remove(temporary, error);
    return false;
}

bool CopyFileWhole(const std::string& source, const std::string& dest) {
    if (!FileExists(source)) return false;
    // A dest without a directory part has an empty parent, which ForceDirectories rejects, so the
    // copy returns false.
    if (!ForceDirectories(fs::path(dest).parent_path().string())) return false;
    std::error_code error;
    fs::copy_file(source, dest, fs::copy_options::overwrite_existing, error);
    return !error;
}

std::vector<std::string> ListDirectory(const std::string& path) {
    std::vector<std::string> names;
    if (path.empty()) return names;
    std::error_code error;
    fs::directory_iterator entry(path, error);
    const fs::directory_iterator end;
    // Stops at the first error and returns the names read so far.
    while (!error && entry != end) {
        names.push_back(entry->path().filename().string());
        entry.increment(error);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace quindral

/*
 * Makes a uniquely named directory under the system temp directory and removes it with its
 * contents on destruction, ignoring errors. TConfigHome saves HOME and XDG_CONFIG_HOME, points
 * them at its own directory, and puts the old values back (or unsets them) when it goes.
 * OnlyLoopback inspects the interface list.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <stdexcept>
#include <string_view>

namespace quindral::test {

TTempDir::TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quindral-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so after success the buffer holds the created
    // path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TTempDir::~TTempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(FPath, ec);
}

std::string TTempDir::WriteFile(const std::string& relative, const std::string& content) const {
    std::filesystem::path path = std::filesystem::path(FPath) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path.string();
}

bool OnlyLoopback() {
    ifaddrs* list = nullptr;
    // Failing to list interfaces answers false, as if the machine could be networked.
    if (::getifaddrs(&list) != 0) return false;
    bool onlyLoopback = true;
    for (ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        // Only interfaces that are up count; a down non-loopback interface leaves the answer true.
        if ((item->ifa_flags & IFF_UP) && !(item->ifa_flags & IFF_LOOPBACK)) onlyLoopback = false;
    }
    ::freeifaddrs(list);
    return onlyLoopback;
}

namespace {

std::optional<std::string> Get(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

void Put(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

} // namespace

TConfigHome::TConfigHome(bool xdg) : FOldHome(Get("HOME")), FOldXdg(Get("XDG_CONFIG_HOME")) {
    Put("HOME", Dir.Path());
    // With xdg false the variable is unset; the ".config" folder is never created here, only
    // named.
    Put("XDG_CONFIG_HOME", xdg ? std::optional<std::string>(Dir.Path() + "/.config") : std::nullopt);
}

TConfigHome::~TConfigHome() {
    Put("HOME", FOldHome);
    Put("XDG_CONFIG_HOME", FOldXdg);
}

} // namespace quindral::test

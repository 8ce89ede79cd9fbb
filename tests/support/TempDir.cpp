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
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TTempDir::~TTempDir() {
    std::error_code ec;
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
    if (::getifaddrs(&list) != 0) return false;
    bool onlyLoopback = true;
    for (ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        if ((item->ifa_flags & IFF_UP) && !(item->ifa_flags & IFF_LOOPBACK)) onlyLoopback = false;
    }
    ::freeifaddrs(list);
    return onlyLoopback;
}

} // namespace quindral::test

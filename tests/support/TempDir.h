// A temporary directory removed with everything in it when the object goes.
#pragma once

#include <optional>
#include <string>

namespace quindral::test {

class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return FPath; }
    // Writes a file below the directory (creating folders) and returns its full path.
    std::string WriteFile(const std::string& relative, const std::string& content) const;

private:
    std::string FPath;
};

// A temporary home for the duration of a test: HOME is the directory and XDG_CONFIG_HOME its
// ".config" (or unset when xdg is false); the previous values come back on destruction.
class TConfigHome {
public:
    explicit TConfigHome(bool xdg = true);
    ~TConfigHome();
    TConfigHome(const TConfigHome&) = delete;
    TConfigHome& operator=(const TConfigHome&) = delete;
    const std::string& Home() const { return Dir.Path(); }
    std::string ConfigDir() const { return Dir.Path() + "/.config/quindral"; }
    std::string WriteFile(const std::string& relative, const std::string& content) const {
        return Dir.WriteFile(relative, content);
    }

private:
    TTempDir Dir;
    std::optional<std::string> FOldHome;
    std::optional<std::string> FOldXdg;
};

// True when this process can reach no network interface but loopback, so multicast and broadcast
// cannot leave the machine.
bool OnlyLoopback();

} // namespace quindral::test

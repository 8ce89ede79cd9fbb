/*
 * Resolves resource files by name: a name must pass ValidName, and the user copy is then preferred
 * over the system copy under SystemRoot. Locate can first create the user copy through the
 * subclass's Install, which for probe files copies the system file or writes the default link
 * specifications, and for help pages copies the system page alone. THelpFile also copies the
 * pictures of the page's img folder when its user copy was newly made.
 */
#include "link/KelFile.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "link/KelLinkSpec.h"
#include "platform/Paths.h"

namespace quindral {

namespace {

// For "/a/b/quindral.prb" this is "/a/b".
std::string ParentDir(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

} // namespace

TKelFile::TKelFile(std::string extension, std::string folder)
    : Folder(std::move(folder)), Extension(std::move(extension)) {}

std::string TKelFile::UserBase() {
    const std::string base = UserConfigBase();
    // Without a base the user path would land at the file system's root.
    if (base.empty()) return {};
    return base + "/quindral";
}

bool TKelFile::ValidName(const std::string& name) const {
    if (!name.ends_with(Extension)) return false;
    // A NUL would cut the name short at the system call, so it is refused with the separators.
    return name.find_first_of(std::string("/:\0", 3)) == std::string::npos;
}

std::string TKelFile::Locate(const std::string& name, bool create) {
    if (!ValidName(name)) return {};
    const std::string user = UserPath(name);
    // Install runs only when the user copy is missing and its folder could be made; otherwise the
    // lookup falls through to the system file.
    if (create && !FileExists(user) && ForceDirectories(ParentDir(user))) Install(name);
    if (FileExists(user)) return user;
    const std::string system = SystemPath(name);
    if (FileExists(system)) return system;
    return {};
}

TProbeFile::TProbeFile() : TKelFile(".prb") {}

std::string TProbeFile::SystemPath(const std::string& name) const {
    return SystemRoot + "/etc/quindral/" + name;
}

std::string TProbeFile::UserPath(const std::string& name) const {
    const std::string base = UserBase();
    return base.empty() ? base : base + "/" + name;
}

bool TProbeFile::Install(const std::string& name) {
    const std::string user = UserPath(name);
    if (!ValidName(name) || user.empty()) return false;
    if (FileExists(user)) return true;
    const std::string system = SystemPath(name);
    if (FileExists(system)) return CopyFileWhole(system, user);
    // With no system file to copy, the user file is seeded from DefaultLinkSpecs, one per line,
    // and success is judged by whether the file now exists.
    WriteLines(user, std::vector<std::string>(std::begin(DefaultLinkSpecs), std::end(DefaultLinkSpecs)));
    return FileExists(user);
}

THelpFile::THelpFile(std::string folder) : TKelFile(".html", std::move(folder)) {}

std::string THelpFile::SystemPath(const std::string& name) const {
    return SystemRoot + "/usr/share/doc/" + Folder + "/" + name;
}

std::string THelpFile::UserPath(const std::string& name) const {
    const std::string base = UserBase();
    return base.empty() ? base : base + "/doc/" + Folder + "/" + name;
}

bool THelpFile::Install(const std::string& name) {
    const std::string user = UserPath(name);
    if (!ValidName(name) || user.empty()) return false;
    if (FileExists(user)) return true;
    // Unlike a probe file, a help page is only ever copied from its system page.
    return CopyFileWhole(SystemPath(name), user);
}

std::string THelpFile::Locate(const std::string& name, bool create) {
    // Pictures come along only with a fresh copy of the page, so the user's own are never overwritten.
    const bool fresh = create && ValidName(name) && !FileExists(UserPath(name));
    // fresh has to be decided first, since the base Locate may create the user page.
    std::string path = TKelFile::Locate(name, create);
    if (fresh) CopyImages(name);
    return path;
}

void THelpFile::CopyImages(const std::string& name) const {
    const std::string user = UserPath(name);
    if (user.empty()) return;
    // Source and destination are the img folders beside the system page and beside the user page.
    const std::string source = ParentDir(SystemPath(name)) + "/img";
    if (!DirectoryExists(source)) return;
    const std::string dest = ParentDir(user) + "/img";
    if (!ForceDirectories(dest)) return;
    // Sub-folders are not pictures; CopyFileWhole skips anything that is not a regular file.
    for (const std::string& entry : ListDirectory(source))
        CopyFileWhole(source + "/" + entry, dest + "/" + entry);
}

} // namespace quindral

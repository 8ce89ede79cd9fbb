// Named resource files looked up in the user's configuration folder first and a system-wide folder
// second, with the user's copy made on demand: TProbeFile for the link list, THelpFile for help pages and
// their pictures. Every failure to copy or create is silent and shows as an empty or system path.
#pragma once

#include <string>

namespace quindral {

class TKelFile {
public:
    explicit TKelFile(std::string extension, std::string folder = "");
    virtual ~TKelFile() = default;

    virtual std::string SystemPath(const std::string& name) const = 0;
    // Empty when the user has no configuration base (neither HOME nor XDG_CONFIG_HOME).
    virtual std::string UserPath(const std::string& name) const = 0;
    // Makes the user's copy of a valid name when it is missing; true when it exists afterwards.
    virtual bool Install(const std::string& name) = 0;
    // The user file, else the system file, else empty; with create, the user's copy is made first.
    virtual std::string Locate(const std::string& name, bool create);

    // A plain file name with the right extension: nothing that could leave its folder.
    bool ValidName(const std::string& name) const;

    std::string Folder;
    std::string Extension;
    // Prefix of the system-wide paths: empty on an installed system, a staging or test tree otherwise.
    std::string SystemRoot;

protected:
    // The per-user folder below the configuration base, "" when there is no base.
    static std::string UserBase();
};

// "quindral.prb": the list of links to open, seeded from the system file or the default links.
class TProbeFile : public TKelFile {
public:
    TProbeFile();
    std::string SystemPath(const std::string& name) const override;
    std::string UserPath(const std::string& name) const override;
    bool Install(const std::string& name) override;
};

// HTML help pages of one documentation folder, with the pictures in the "img" folder beside them.
class THelpFile : public TKelFile {
public:
    explicit THelpFile(std::string folder = "");
    std::string SystemPath(const std::string& name) const override;
    std::string UserPath(const std::string& name) const override;
    bool Install(const std::string& name) override;
    std::string Locate(const std::string& name, bool create) override;

private:
    void CopyImages(const std::string& name) const;
};

} // namespace quindral

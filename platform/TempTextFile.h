#pragma once
// A text written to a new file in the temporary folder ($TMPDIR, else /tmp), removed with the object.
// Path is empty when the file could not be made or written.

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace quindral {

class TTempTextFile {
public:
    TTempTextFile(const std::string& text, const std::string& prefix) {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/" + prefix + ".XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) return;
        const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        Path = pattern;
        if (!ok) {
            unlink(Path.c_str());
            Path.clear();
        }
    }
    ~TTempTextFile() {
        if (!Path.empty()) unlink(Path.c_str());
    }
    TTempTextFile(const TTempTextFile&) = delete;
    TTempTextFile& operator=(const TTempTextFile&) = delete;

    std::string Path;
};

} // namespace quindral

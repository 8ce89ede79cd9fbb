// Why a serial link could not be opened, in words a user can act on: a missing device file, or one
// the user may not open (with the group that owns it). Called after the link failed to open.
#pragma once

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "link/KelLinkSpec.h"

namespace quindral {

// What stands in the way of opening spec's serial port; empty when nothing the file system says does
// (the port opened but no device answered), and for links that are not serial ports.
inline std::string SerialPortProblem(const TKelLinkSpec& spec) {
    if (spec.Kind != lkTTY && spec.Kind != lkUSB) return {};
    const std::string& path = spec.DevicePath;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return path + " does not exist: check that the adapter is plugged in and the path is right";
        if (errno == EACCES)
            return "permission denied: a folder on the way to " + path + " may not be searched";
        return "cannot look at " + path + ": " + std::strerror(errno);
    }
    if (::access(path.c_str(), R_OK | W_OK) == 0) return {};
    if (errno != EACCES && errno != EPERM) return "cannot open " + path + ": " + std::strerror(errno);
    const group* owner = ::getgrgid(info.st_gid);
    const std::string name = owner != nullptr ? owner->gr_name : std::to_string(info.st_gid);
    return "permission denied on " + path + ": the port belongs to group '" + name +
           "'; add your user to it (sudo usermod -aG " + name + " $USER) and log in again";
}

} // namespace quindral

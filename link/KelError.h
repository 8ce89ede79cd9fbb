// Library errors: one base carrying a one-byte code, with the message "Error %d".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quindral {

class EKelError : public std::runtime_error {
public:
    // std::to_string sees the byte promoted to an integer, so code 5 gives "Error 5" rather than a
    // control character.
    explicit EKelError(uint8_t code) : std::runtime_error("Error " + std::to_string(code)), FCode(code) {}
    uint8_t Code() const { return FCode; }

private:
    uint8_t FCode;
};

enum EKelLinkErrno : uint8_t {
    leOK = 0,
    leTimeOut = 1,
    leProtocol = 2,
    leReset = 3,
    leAbort = 4,
    leInvalid = 5,
    leIllegal = 6,
    leBroken = 7,
};

const char* LinkErrorName(EKelLinkErrno code);

class EKelLink : public EKelError {
public:
    // The link error is stored as the base's byte code, and Errno casts it back; every enumerator
    // fits in one byte.
    explicit EKelLink(EKelLinkErrno code) : EKelError(code) {}
    EKelLinkErrno Errno() const { return static_cast<EKelLinkErrno>(Code()); }
};

} // namespace quindral

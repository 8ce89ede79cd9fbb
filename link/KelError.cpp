/*
 * Maps each link error code to its enumerator's name for trace lines; a byte outside the
 * enumeration gives "le?".
 */
#include "link/KelError.h"

namespace quindral {

const char* LinkErrorName(EKelLinkErrno code) {
    switch (code) {
    case leOK:
        return "leOK";
    case leTimeOut:
        return "leTimeOut";
    case leProtocol:
        return "leProtocol";
    case leReset:
        return "leReset";
    case leAbort:
        return "leAbort";
    case leInvalid:
        return "leInvalid";
    case leIllegal:
        return "leIllegal";
    case leBroken:
        return "leBroken";
    }
    return "le?";
}

} // namespace quindral

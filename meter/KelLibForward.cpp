/*
 * Implements the library interface by passing each call straight to the library function of the
 * same name in this namespace, adapting only arguments and results: the std::string spec goes in
 * as a C string, and C strings come back as std::string, with null read as empty. The
 * constructor's EnsureLib and the destructor's FreeLib tie the library's lifetime to this
 * object's, so the copy operations are deleted.
 */
#include "meter/KelLibForward.h"

#include "agency/KelLib.h"
#include "agency/Lib.h"

namespace quindral {

TKelLibForward::TKelLibForward() {
    EnsureLib();
}

TKelLibForward::~TKelLibForward() {
    FreeLib();
}

int TKelLibForward::LibOpen(const std::string& spec, int count) {
    return quindral::LibOpen(spec.c_str(), count);
}

void TKelLibForward::LibClose() {
    quindral::LibClose();
}

int TKelLibForward::LibCount(int what) {
    return quindral::LibCount(what);
}

int TKelLibForward::LibSelect(int what, int index) {
    return quindral::LibSelect(what, index);
}

int TKelLibForward::LibMode(int mode) {
    return quindral::LibMode(mode);
}

double TKelLibForward::LibTime(double seconds) {
    return quindral::LibTime(seconds);
}

double TKelLibForward::LibRate(double hertz) {
    return quindral::LibRate(hertz);
}

int TKelLibForward::LibSize(int samples) {
    return quindral::LibSize(samples);
}

bool TKelLibForward::LibEnable(uint8_t flag) {
    return quindral::LibEnable(flag);
}

bool TKelLibForward::LibTrace(double timeout, bool async) {
    return quindral::LibTrace(timeout, async);
}

int TKelLibForward::LibDump(int count, double* buffer) {
    return quindral::LibDump(count, buffer);
}

double TKelLibForward::LibRange(int index) {
    return quindral::LibRange(index);
}

std::string TKelLibForward::LibName() {
    // Building a std::string from a null pointer is undefined behaviour, hence the empty fallback
    // here and in LibLink and LibInfo.
    const char* text = quindral::LibName();
    return text ? text : "";
}

std::string TKelLibForward::LibLink() {
    // The buffer is zero-filled, so it already holds a terminated empty string. Its full size goes
    // with it as the limit.
    char buffer[129] = {};
    const char* text = quindral::LibLink(buffer, sizeof buffer);
    return text ? text : "";
}

std::string TKelLibForward::LibInfo(int what) {
    const char* text = quindral::LibInfo(what);
    return text ? text : "";
}

} // namespace quindral

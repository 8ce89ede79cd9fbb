// The library's procedural interface: the only way the application reaches the devices. Any thread may
// call any function at any time; calls are served one after another by the library's server thread.
// No function throws. Before LibOpen, after LibClose and on a bad argument each returns its failure
// value (-1, 0, -1.0, false or the empty text) without asking the devices anything.
// Times are seconds, rates hertz. LibName and LibInfo return text that stays valid until the same
// thread calls the same function again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quindral {

// Opens up to count devices (clamped to 1..32) from spec: a link specification, or a link list with one
// specification per line. The number of devices open, 0 when none (or on any failure).
int LibOpen(const char* spec, int count);
// Closes every device; the library is closed until the next LibOpen.
void LibClose();
// what: 0 devices open, 1 analog channels, 2 logic channels x 8 (selected device), 3 ranges of the
// selected input. -1 on failure.
int LibCount(int what);
// what: 0 device, 1 channel (0-3 analog, 4-11 logic), 2 source (0..5); index -1 keeps the current one.
// The selection now in effect, -1 on failure or when none was made.
int LibSelect(int what, int index);
// Trace mode 0..4, -1 keeps it. The mode now in effect, -1 on failure.
int LibMode(int mode);
// Capture duration; -1.0 only reads it. The duration now in effect, -1.0 on failure.
double LibTime(double seconds);
// Sample rate; -1.0 only reads it, 0.0 asks for the device's default. The rate of the samples LibDump
// delivers, -1.0 on failure.
double LibRate(double hertz);
// Samples per capture; -1 only reads it, 0 asks for the device's default. The count now in effect,
// 0 on failure.
int LibSize(int samples);
// Enables (non-zero) or disables the selected input. True once asked.
bool LibEnable(uint8_t flag);
// Takes one trace of the selected device. timeout > 0: seconds to wait for the trigger (then it runs
// untriggered); 0: the device's own; < 0: waits for the trigger without limit. async: returns at once
// (collect the samples with LibDump). Otherwise true when the trace completed.
bool LibTrace(double timeout, bool async);
// Copies up to count samples (volts) of the last completed trace of the selected channel into buffer.
// The number copied: 0 when no completed trace is held, count < 0 or buffer is null.
int LibDump(int count, double* buffer);
// Selects input range index (-1 keeps it). Volts per unit of the range now in effect, -1.0 on failure.
double LibRange(int index);
// The identity text of the selected device's link; empty on failure.
const char* LibName();
// Writes the selected device's link specification into buffer, truncated to capacity - 1 bytes and
// always terminated (empty on failure). Returns buffer; nullptr when buffer is null or capacity is 0.
char* LibLink(char* buffer, std::size_t capacity);
// what: 0 the selected device's model identifier (empty on failure); 3, 4, 5 the library's source
// revision, revision number, branch and build code; anything else the library version.
const char* LibInfo(int what);

} // namespace quindral

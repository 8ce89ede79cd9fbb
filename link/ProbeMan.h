// The configuration form's model: the three device rows of the link-list file "quindral.prb", the method
// words and the candidate addresses per method. Lines that are not links (comments, blanks) are kept and
// written back as they were. One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/Dictionary.h"
#include "link/KelFile.h"
#include "link/KelLinkSpec.h"

namespace quindral {

class TProbeMan {
public:
    static constexpr const char* FileName = "quindral.prb";
    static constexpr int RowCount = 3;

    // modelIdentifiers: the simulated devices offered, in the model table's order.
    explicit TProbeMan(const std::vector<std::string>& modelIdentifiers = {});
    TProbeMan(const TProbeMan&) = delete;
    TProbeMan& operator=(const TProbeMan&) = delete;

    // The object that finds the file: this manager's own unless a caller's was set.
    TProbeFile& ProbeFile() { return *FProbeFile; }
    // file stays the caller's and must outlive its use here; nullptr goes back to the own object.
    void SetProbeFile(TProbeFile* file);

    // Fills the serial, USB and network address lists from what the machine offers now.
    void RefreshLists();
    // Rows = the first three links of the user's file (made first when missing); rows the file lacks
    // take their defaults and are appended to Lines.
    void ReadFile();
    // Writes each row over the line it came from and saves Lines to the user's file; false when that
    // file cannot be written.
    bool SaveFile();
    // The file's halves without the file: Rows from Lines as ReadFile places them, and each row written
    // over its line (a new line for a row without one) as SaveFile does.
    void PlaceRows();
    void StoreRows();

    // Raise std::out_of_range "Index %d is out of bounds." outside 0 .. RowCount - 1 and 0 .. 3.
    TKelLinkSpec& Row(int i);
    TDictionary& AddressList(int method);
    // "TTY", "USB", "UDP", "NIL" for method index 0 .. 3; empty otherwise.
    std::string MethodWord(int method) const { return MethodWords.Word(method); }

    std::vector<std::string> Lines;
    // Displayed "USB", "ETHERNET", "SERIAL", "OFFLINE" over a vocabulary whose positions are method indices.
    TWordList Methods;
    // Per method index: serial, USB, network, simulated.
    std::array<TDictionary, 4> AddressLists;
    std::array<TKelLinkSpec, RowCount> Rows;
    // Index in Lines of each row's line; -1 until the row has one.
    std::array<int32_t, RowCount> RowLines{-1, -1, -1};
    TDictionary MethodWords;

private:
    std::unique_ptr<TProbeFile> FOwnProbeFile;
    TProbeFile* FProbeFile;
};

} // namespace quindral

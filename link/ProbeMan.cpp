#include "link/ProbeMan.h"

#include <stdexcept>

#include "platform/Paths.h"

namespace quindral {

namespace {

const char* const RowDefaults[TProbeMan::RowCount] = {"USB:/dev/ttyUSB0", "USB:/dev/ttyUSB1",
                                                      "UDP:MULTICAST"};

[[noreturn]] void OutOfBounds(int i) {
    throw std::out_of_range("Index " + std::to_string(i) + " is out of bounds.");
}

} // namespace

TProbeMan::TProbeMan(const std::vector<std::string>& modelIdentifiers)
    : FOwnProbeFile(std::make_unique<TProbeFile>()), FProbeFile(FOwnProbeFile.get()) {
    // Vocabulary positions are the link method indices; the display order is the user's.
    Methods.Vocabulary().SetCommaText("SERIAL,USB,ETHERNET,OFFLINE");
    Methods.SetCommaText("USB,ETHERNET,SERIAL,OFFLINE");
    for (int method = 0; method < 4; ++method)
        MethodWords.Add(quindral::MethodWord(method));
    for (const std::string& identifier : modelIdentifiers)
        AddressLists[3].Add(identifier);
}

void TProbeMan::SetProbeFile(TProbeFile* file) {
    FProbeFile = file ? file : FOwnProbeFile.get();
}

void TProbeMan::RefreshLists() {
    AddressLists[0].SetCommaText(SerialDeviceList());
    AddressLists[1].SetCommaText(USBDeviceList(10));
    AddressLists[2].SetCommaText(NetworkDeviceList());
}

void TProbeMan::ReadFile() {
    const std::string path = ProbeFile().Locate(FileName, true);
    // Without a file the lines in memory stand, so rows already placed keep their lines.
    if (!path.empty()) {
        std::vector<std::string> lines;
        if (ReadLines(path, lines)) Lines = std::move(lines);
    }
    PlaceRows();
}

void TProbeMan::PlaceRows() {
    int row = 0;
    for (int i = 0; i < static_cast<int>(Lines.size()) && row < RowCount; ++i) {
        TKelLinkSpec spec(Lines[i]);
        if (!spec.Valid) continue;
        Rows[row] = spec;
        RowLines[row] = i;
        ++row;
    }
    for (; row < RowCount; ++row) {
        Rows[row] = TKelLinkSpec(RowDefaults[row]);
        RowLines[row] = static_cast<int32_t>(Lines.size());
        Lines.push_back(Rows[row].AsText());
    }
}

bool TProbeMan::SaveFile() {
    StoreRows();
    const std::string path = ProbeFile().Locate(FileName, true);
    // Locate falls back to the system-wide file when the user's cannot be made; that one is not ours.
    if (path.empty() || path != ProbeFile().UserPath(FileName)) return false;
    return WriteLines(path, Lines);
}

void TProbeMan::StoreRows() {
    for (int row = 0; row < RowCount; ++row) {
        // A row that never had a line (no ReadFile yet) gets a new one rather than another row's.
        if (RowLines[row] < 0 || RowLines[row] >= static_cast<int32_t>(Lines.size())) {
            RowLines[row] = static_cast<int32_t>(Lines.size());
            Lines.emplace_back();
        }
        Lines[RowLines[row]] = Rows[row].AsText();
    }
}

TKelLinkSpec& TProbeMan::Row(int i) {
    if (i < 0 || i >= RowCount) OutOfBounds(i);
    return Rows[i];
}

TDictionary& TProbeMan::AddressList(int method) {
    if (method < 0 || method >= static_cast<int>(AddressLists.size())) OutOfBounds(method);
    return AddressLists[method];
}

} // namespace quindral

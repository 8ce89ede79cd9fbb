/*
 * Checks that the link-list file's rows sit on their own lines and survive an edit and a save. The
 * input is a row choice, a replacement link text up to a zero byte, and the file text. After
 * PlaceRows every row must be a valid link that matches its line, and no line may change. After
 * one row is replaced and StoreRows runs, the lines go through a file round trip, and placing them
 * again must give the same line numbers and the same links.
 */
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTargets.h"
#include "link/ProbeMan.h"
#include "platform/TextUtil.h"

namespace quindral::fuzz {

namespace {

// Compares the text and every parsed field, so two specs with equal text but different fields
// still differ.
bool SameLink(const TKelLinkSpec& a, const TKelLinkSpec& b) {
    return a.Valid == b.Valid && a.AsText() == b.AsText() && a.Kind == b.Kind && a.Port == b.Port &&
           a.IPAddress == b.IPAddress && a.HostName == b.HostName && a.ReplyTag == b.ReplyTag &&
           a.BaudRate == b.BaudRate && a.ModelPattern == b.ModelPattern && a.DevicePath == b.DevicePath &&
           a.IdentDefault == b.IdentDefault && a.VendorDefault == b.VendorDefault &&
           a.PublicHost == b.PublicHost;
}

// What the file holds after WriteLines, read back as ReadLines reads it.
std::vector<std::string> ThroughTheFile(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return SplitLines(text);
}

void CheckRows(TProbeMan& man, const std::string& when) {
    int32_t previous = -1;
    for (int row = 0; row < TProbeMan::RowCount; ++row) {
        const int32_t line = man.RowLines[row];
        const std::string which = when + ", row " + std::to_string(row);
        FUZZ_CHECK(man.Rows[row].Valid, which + " is a link");
        FUZZ_CHECK(line > previous && line < static_cast<int32_t>(man.Lines.size()),
                   which + " has its own line, in order");
        FUZZ_CHECK(SameLink(TKelLinkSpec(man.Lines[static_cast<std::size_t>(line)]), man.Rows[row]),
                   which + " is what its line '" + man.Lines[static_cast<std::size_t>(line)] + "' names");
        previous = line;
    }
}

} // namespace

void FuzzProbeFile(const uint8_t* data, std::size_t size) {
    TFuzzInput input(data, size);
    // RowCount + 1 choices: the value RowCount means no row is edited.
    const int editedRow = input.Byte() % (TProbeMan::RowCount + 1);
    const std::string edit = input.Piece('\0');
    const std::string file = input.Rest();

    TProbeMan man;
    man.Lines = SplitLines(file);
    const std::vector<std::string> original = man.Lines;
    man.PlaceRows();
    CheckRows(man, "read");
    for (std::size_t i = 0; i < original.size(); ++i)
        FUZZ_CHECK(man.Lines[i] == original[i], "line " + std::to_string(i) + " is kept as it was");

    // The user picks another link for a row, then saves.
    if (editedRow < TProbeMan::RowCount) {
        TKelLinkSpec chosen(edit);
        // An invalid edit is ignored, since CheckRows requires every row to be a valid link.
        if (chosen.Valid) man.Rows[static_cast<std::size_t>(editedRow)] = chosen;
    }
    // Copied before StoreRows, so the read-back is compared with the rows as chosen.
    const auto rows = man.Rows;
    man.StoreRows();
    CheckRows(man, "stored");

    TProbeMan again;
    again.Lines = ThroughTheFile(man.Lines);
    FUZZ_CHECK(again.Lines == man.Lines, "the saved lines read back as they were written");
    again.PlaceRows();
    for (int row = 0; row < TProbeMan::RowCount; ++row) {
        FUZZ_CHECK(again.RowLines[row] == man.RowLines[row],
                   "row " + std::to_string(row) + " keeps its line");
        FUZZ_CHECK(SameLink(again.Rows[row], rows[row]), "row " + std::to_string(row) + " reads back as '" +
                                                             again.Rows[row].AsText() + "', not '" +
                                                             rows[row].AsText() + "'");
    }
}

} // namespace quindral::fuzz

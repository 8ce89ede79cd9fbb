/*
 * Two entries check text helpers. FuzzCommaText round-trips comma text through SplitCommaText and
 * JoinCommaText, both for the input as read and for a list made by cutting the input at zero
 * bytes. It also checks that blank-edged items come only from text with quotes and that SplitLines
 * drops exactly the CR and LF bytes. FuzzWordList splits the input at its first newline into a
 * vocabulary text and a list text. It checks a TDictionary built from the list text, then a
 * TWordList against that vocabulary: its refusals, its index mapping in both directions, and Add.
 */
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTargets.h"
#include "link/Dictionary.h"
#include "platform/TextUtil.h"

namespace quindral::fuzz {

namespace {

// Renders a list with its count and bracketed items, so empty and blank items show in failure
// messages.
std::string Shown(const std::vector<std::string>& items) {
    std::string out = std::to_string(items.size()) + " items";
    for (const std::string& item : items)
        out += " [" + item + "]";
    return out;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

void FuzzCommaText(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Whatever a comma text reads as is written so that it reads back the same.
    const std::vector<std::string> items = SplitCommaText(text);
    const std::string joined = JoinCommaText(items);
    FUZZ_CHECK(SplitCommaText(joined) == items,
               "'" + joined + "' reads back as " + Shown(SplitCommaText(joined)) + ", not " + Shown(items));
    // Any list of items survives writing and reading, blanks, quotes and empty items included.
    std::vector<std::string> list;
    // at <= size keeps a final empty piece. For example, "a\0\0b" gives [a], [], [b], and "a\0"
    // gives [a], [].
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\0', at);
        if (end == std::string::npos) end = text.size();
        list.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // An empty input would give one empty item; it is taken as the empty list instead.
    if (list.size() == 1 && list[0].empty()) list.clear();
    const std::string written = JoinCommaText(list);
    FUZZ_CHECK(SplitCommaText(written) == list,
               "'" + written + "' reads back as " + Shown(SplitCommaText(written)) + ", not " + Shown(list));
    for (const std::string& item : SplitCommaText(text)) {
        if (item.empty()) continue;
        // An unquoted item is trimmed; a quoted one keeps its blanks, so only a quote explains them.
        if (IsBlank(item.front()) || IsBlank(item.back()))
            FUZZ_CHECK(text.find('"') != std::string::npos, "blank-edged item [" + item + "] without quotes");
    }
    // Lines: none holds a line end, and they are the text's pieces between line ends.
    const std::vector<std::string> lines = SplitLines(text);
    std::string rebuilt;
    for (const std::string& line : lines) {
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, "line [" + line + "] holds a line end");
        rebuilt += line;
    }
    std::string withoutEnds;
    for (char c : text)
        if (c != '\r' && c != '\n') withoutEnds += c;
    // For example, "a\r\nb\n" must give lines whose concatenation is "ab".
    FUZZ_CHECK(rebuilt == withoutEnds, "the lines hold every byte but the line ends");
}

void FuzzWordList(const uint8_t* data, std::size_t size) {
    TFuzzInput input(data, size);
    // The vocabulary is the text before the first newline; with no newline it is the whole input
    // and the list text is empty.
    const std::string vocabularyText = input.Piece('\n');
    const std::string text = input.Rest();

    TDictionary dictionary;
    dictionary.SetCommaText(text);
    for (int i = 0; i < dictionary.Count(); ++i) {
        // Each word must be found at its own position in the dictionary.
        FUZZ_CHECK(dictionary.IndexOf(dictionary.Word(i)) == i,
                   "word " + std::to_string(i) + " is kept once");
    }
    TDictionary copy;
    copy.SetCommaText(dictionary.CommaText());
    FUZZ_CHECK(copy.Words() == dictionary.Words(), "'" + dictionary.CommaText() + "' reads back as " +
                                                       Shown(copy.Words()) + ", not " +
                                                       Shown(dictionary.Words()));
    FUZZ_CHECK(dictionary.Word(-1).empty() && dictionary.Word(dictionary.Count()).empty(),
               "no word off the list");

    TWordList list;
    list.Vocabulary().SetCommaText(vocabularyText);
    // When this text yields no words the vocabulary is open, and the later checks expect the list
    // to be accepted.
    const bool fixedVocabulary = list.Vocabulary().Count() > 0;
    bool refused = false;
    try {
        list.SetCommaText(text);
    } catch (const EPropertyError& e) {
        refused = true;
        // what() is a C string: a text holding a zero byte shows up to it.
        const std::string message = "Invalid word list: " + text;
        // Comparing with c_str() cuts the expected message at its first zero byte too, matching
        // what what() can show.
        FUZZ_CHECK(std::string(e.what()) == message.c_str(), "the refusal names the text");
    }
    bool foreign = false;
    // Words are judged against the vocabulary as it stands after SetCommaText.
    for (const std::string& word : dictionary.Words())
        if (list.Vocabulary().IndexOf(word) < 0) foreign = true;
    FUZZ_CHECK(refused == foreign, "a word list refuses exactly the words outside its vocabulary");
    if (!fixedVocabulary) FUZZ_CHECK(!refused, "an empty vocabulary takes the first list as its own");
    for (int i = 0; i < list.Count(); ++i) {
        const int vocabularyIndex = list.VocabularyIndex(i);
        FUZZ_CHECK(vocabularyIndex >= 0, "displayed word " + std::to_string(i) + " is in the vocabulary");
        FUZZ_CHECK(list.DisplayIndex(vocabularyIndex) == i, "display and vocabulary positions invert");
    }
    FUZZ_CHECK(list.VocabularyIndex(-1) == -1 && list.DisplayIndex(list.Vocabulary().Count()) == -1,
               "positions off the lists are -1");
    for (const std::string& word : SplitCommaText(vocabularyText + "," + text)) {
        const bool known = list.Vocabulary().IndexOf(word) >= 0;
        const int added = list.Add(word);
        if (!known) FUZZ_CHECK(added == -1, "[" + word + "] is outside the vocabulary");
        // Compared with SameText rather than ==, so the stored word may differ from the added one
        // where SameText allows it.
        if (added >= 0) FUZZ_CHECK(SameText(list.Word(added), word), "the added word is where Add says");
    }
}

} // namespace quindral::fuzz

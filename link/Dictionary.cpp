/*
 * Keeps words and their tags in two parallel vectors of equal length, since every insert and
 * removal touches both. TWordList reuses that storage and checks each word against a separate
 * vocabulary dictionary, which it creates on first use.
 */
#include "link/Dictionary.h"

#include "platform/TextUtil.h"

namespace quindral {

namespace {

bool InRange(int i, int count) {
    return i >= 0 && i < count;
}

} // namespace

void TDictionary::SetCommaText(const std::string& text) {
    Clear();
    // Not through Add: a word list must see the words it refuses.
    for (const std::string& word : SplitCommaText(text))
        AddUnique(word, 0);
}

std::string TDictionary::CommaText() const {
    return JoinCommaText(FWords);
}

int TDictionary::IndexOf(const std::string& word) const {
    for (int i = 0; i < Count(); ++i) {
        if (SameText(FWords[i], word)) return i;
    }
    return -1;
}

int TDictionary::Add(const std::string& word, int tag) {
    return AddUnique(word, tag);
}

// The duplicate test goes through IndexOf, so "Red" is refused once "red" is held, and the first
// spelling is the one kept.
int TDictionary::AddUnique(const std::string& word, int tag) {
    if (IndexOf(word) >= 0) return -1;
    FWords.push_back(word);
    FTags.push_back(tag);
    return Count() - 1;
}

std::string TDictionary::Word(int i) const {
    return InRange(i, Count()) ? FWords[i] : std::string();
}

int TDictionary::Tag(int i) const {
    return InRange(i, Count()) ? FTags[i] : 0;
}

void TDictionary::Clear() {
    FWords.clear();
    FTags.clear();
}

void TDictionary::Delete(int i) {
    FWords.erase(FWords.begin() + i);
    FTags.erase(FTags.begin() + i);
}

TDictionary& TWordList::Vocabulary() {
    if (!FVocabulary) FVocabulary = std::make_unique<TDictionary>();
    return *FVocabulary;
}

// For vocabulary "A,B" and text "b,C", both words are loaded, then C is removed and the exception
// raised with "b" kept. The walk runs backwards so a deletion never shifts a word not yet checked.
// With an empty vocabulary the vocabulary is filled from the same text, so that call drops
// nothing.
void TWordList::SetCommaText(const std::string& text) {
    TDictionary& vocabulary = Vocabulary();
    if (vocabulary.Count() == 0) vocabulary.SetCommaText(text);
    TDictionary::SetCommaText(text);
    bool invalid = false;
    for (int i = Count() - 1; i >= 0; --i) {
        if (vocabulary.IndexOf(Word(i)) >= 0) continue;
        Delete(i);
        invalid = true;
    }
    if (invalid) throw EPropertyError("Invalid word list: " + text);
}

int TWordList::Add(const std::string& word, int tag) {
    if (Vocabulary().IndexOf(word) < 0) return -1;
    return TDictionary::Add(word, tag);
}

int TWordList::VocabularyIndex(int displayIndex) const {
    // A const method cannot create the vocabulary, so none yet means no position.
    if (!FVocabulary || !InRange(displayIndex, Count())) return -1;
    return FVocabulary->IndexOf(Word(displayIndex));
}

int TWordList::DisplayIndex(int vocabularyIndex) const {
    if (!FVocabulary || !InRange(vocabularyIndex, FVocabulary->Count())) return -1;
    return IndexOf(FVocabulary->Word(vocabularyIndex));
}

} // namespace quindral

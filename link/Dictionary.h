// String lists with set semantics for the configuration choices. TDictionary keeps its words in the
// order given, looked up without case; TWordList is a display order over a fixed vocabulary, so a
// displayed position translates to a vocabulary position and back.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quindral {

// A property was given a value it cannot hold.
class EPropertyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TDictionary {
public:
    virtual ~TDictionary() = default;

    // Words = the comma-separated items of text, a repeated item kept once.
    virtual void SetCommaText(const std::string& text);
    std::string CommaText() const;
    // Case-insensitive; -1 when absent.
    int IndexOf(const std::string& word) const;
    // The new word's index, or -1 when it is present already. tag is the caller's, kept with the word.
    virtual int Add(const std::string& word, int tag = 0);
    int Count() const { return static_cast<int>(FWords.size()); }
    // Empty outside 0 .. Count() - 1.
    std::string Word(int i) const;
    // 0 outside 0 .. Count() - 1.
    int Tag(int i) const;
    const std::vector<std::string>& Words() const { return FWords; }
    void Clear();

protected:
    void Delete(int i);

private:
    int AddUnique(const std::string& word, int tag);

    std::vector<std::string> FWords;
    std::vector<int> FTags;
};

class TWordList : public TDictionary {
public:
    // An empty vocabulary is first set from text too. Words outside the vocabulary are dropped, the rest
    // kept, and EPropertyError "Invalid word list: " + text is raised.
    void SetCommaText(const std::string& text) override;
    // Only a vocabulary word is added; -1 otherwise.
    int Add(const std::string& word, int tag = 0) override;
    // Vocabulary position of the displayed word at displayIndex, -1 when none.
    int VocabularyIndex(int displayIndex) const;
    // Displayed position of the vocabulary word at vocabularyIndex, -1 when none.
    int DisplayIndex(int vocabularyIndex) const;
    TDictionary& Vocabulary();

private:
    std::unique_ptr<TDictionary> FVocabulary; // made on first use
};

} // namespace quindral

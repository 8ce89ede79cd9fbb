/*
 * Tests two word lists. TDictionary holds words that are unique regardless of case, each with an
 * integer tag, and turns into and back from comma text. TWordList shows a chosen subset of its
 * vocabulary in its own order and maps each displayed position to the word's vocabulary position
 * and back.
 */
#include "link/Dictionary.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quindral {
namespace {

using Words = std::vector<std::string>;

// Add returns the new word's index, or -1 when the word is already present in any case. A tag
// passed to Add is read back by Tag, while words set through SetCommaText carry tag 0.
TEST(Dictionary, AddRefusesAWordPresentInAnyCase) {
    TDictionary dictionary;
    dictionary.SetCommaText("USB,TTY");
    EXPECT_EQ(dictionary.Add("usb", 7), -1);
    EXPECT_EQ(dictionary.Count(), 2);
    EXPECT_EQ(dictionary.Add("NIL", 7), 2);
    EXPECT_EQ(dictionary.Tag(2), 7);
    EXPECT_EQ(dictionary.Tag(0), 0);
}

// Indices outside the list give an empty word and tag 0 rather than failing, so callers can pass
// -1 from a failed IndexOf.
TEST(Dictionary, LookUpIgnoresCaseAndWordsOutsideTheListAreEmpty) {
    TDictionary dictionary;
    dictionary.SetCommaText("USB,TTY");
    EXPECT_EQ(dictionary.IndexOf("tty"), 1);
    EXPECT_EQ(dictionary.IndexOf("UDP"), -1);
    EXPECT_EQ(dictionary.Word(1), "TTY");
    EXPECT_EQ(dictionary.Word(-1), "");
    EXPECT_EQ(dictionary.Word(2), "");
    EXPECT_EQ(dictionary.Tag(2), 0);
}

TEST(Dictionary, SetCommaTextReplacesTheWordsAndKeepsARepeatOnce) {
    TDictionary dictionary;
    dictionary.SetCommaText("A,B");
    // SetCommaText drops the earlier A,B and trims blanks around each item. "c" repeats "C"
    // without regard to case, so only the first spelling is kept.
    dictionary.SetCommaText("C, c ,D");
    EXPECT_EQ(dictionary.Words(), (Words{"C", "D"}));
    dictionary.Clear();
    EXPECT_EQ(dictionary.Count(), 0);
}

TEST(Dictionary, CommaTextKeepsWordsWithBlanksAndCommas) {
    TDictionary dictionary;
    dictionary.Add("/dev/ttyS0");
    dictionary.Add("bench scope");
    dictionary.Add("a,b");
    TDictionary copy;
    // CommaText must quote words holding blanks or commas, or SetCommaText would split "bench
    // scope" and "a,b" into more words.
    copy.SetCommaText(dictionary.CommaText());
    EXPECT_EQ(copy.Words(), dictionary.Words());
}

// The configuration form's methods: shown in one order, meaning link method indices in another.
class WordList : public ::testing::Test {
protected:
    // Vocabulary positions are SERIAL=0, USB=1, ETHERNET=2, OFFLINE=3. The display order moves
    // SERIAL to third, so display 0 (USB) maps to vocabulary 1, and display 2 (SERIAL) maps to
    // vocabulary 0.
    WordList() {
        List.Vocabulary().SetCommaText("SERIAL,USB,ETHERNET,OFFLINE");
        List.SetCommaText("USB,ETHERNET,SERIAL,OFFLINE");
    }
    TWordList List;
};

TEST_F(WordList, TranslatesDisplayedPositionsToVocabularyPositionsAndBack) {
    const struct {
        int Display;
        int Vocabulary;
    } pairs[] = {{0, 1}, {1, 2}, {2, 0}, {3, 3}};
    for (const auto& pair : pairs) {
        EXPECT_EQ(List.VocabularyIndex(pair.Display), pair.Vocabulary) << pair.Display;
        EXPECT_EQ(List.DisplayIndex(pair.Vocabulary), pair.Display) << pair.Vocabulary;
    }
    for (int outside : {-1, 4}) {
        EXPECT_EQ(List.VocabularyIndex(outside), -1) << outside;
        EXPECT_EQ(List.DisplayIndex(outside), -1) << outside;
    }
}

TEST_F(WordList, AVocabularyWordNotShownHasNoDisplayedPosition) {
    // Only OFFLINE and USB are shown. SERIAL (vocabulary 0) has no display position, USB
    // (vocabulary 1) sits at display 1, and display 0 is OFFLINE at vocabulary 3.
    List.SetCommaText("OFFLINE,USB");
    EXPECT_EQ(List.DisplayIndex(0), -1);
    EXPECT_EQ(List.DisplayIndex(1), 1);
    EXPECT_EQ(List.VocabularyIndex(0), 3);
}

// The error names the whole text. Words accepted before the bad one stay shown, and the unknown
// word is not added to the vocabulary.
TEST_F(WordList, AWordOutsideTheVocabularyFailsAndTheRestIsKept) {
    try {
        List.SetCommaText("USB,FOO");
        FAIL() << "no error";
    } catch (const EPropertyError& e) {
        EXPECT_STREQ(e.what(), "Invalid word list: USB,FOO");
    }
    EXPECT_EQ(List.Words(), (Words{"USB"}));
    EXPECT_EQ(List.Vocabulary().IndexOf("FOO"), -1);
}

// Add matches the vocabulary without case, refuses a word already shown in any spelling, and
// appends: "serial" becomes display 1, which maps to SERIAL at vocabulary 0.
TEST_F(WordList, AddTakesOnlyVocabularyWords) {
    List.SetCommaText("USB");
    EXPECT_EQ(List.Add("FOO"), -1);
    EXPECT_EQ(List.Add("serial"), 1);
    EXPECT_EQ(List.Add("Serial"), -1);
    EXPECT_EQ(List.VocabularyIndex(1), 0);
}

// The first SetCommaText on an empty vocabulary makes B,A the vocabulary. "A" then maps display 0
// to vocabulary 1, and "C" is outside that vocabulary, so it throws.
TEST(WordListVocabulary, AnEmptyVocabularyIsTakenFromTheFirstWords) {
    TWordList list;
    list.SetCommaText("B,A");
    EXPECT_EQ(list.Vocabulary().Words(), (Words{"B", "A"}));
    list.SetCommaText("A");
    EXPECT_EQ(list.VocabularyIndex(0), 1);
    EXPECT_THROW(list.SetCommaText("C"), EPropertyError);
}

} // namespace
} // namespace quindral

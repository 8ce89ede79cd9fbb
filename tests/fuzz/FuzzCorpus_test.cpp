#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzTargets.h"

namespace quindral::fuzz {
namespace {

namespace fs = std::filesystem;

// Thrown by the failure handler so that one broken input fails its test and the run goes on; not a
// std::exception, so no reader under test can swallow it.
struct TBroken {
    std::string What;
};

void ThrowBroken(const std::string& what) {
    throw TBroken{what};
}

std::vector<fs::path> FilesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// Test names and failures show the target by its name.
void PrintTo(const TTarget& target, std::ostream* os) {
    *os << target.Name;
}

namespace {

class FuzzCorpus : public testing::TestWithParam<TTarget> {
protected:
    void SetUp() override { SetFailureHandler(ThrowBroken); }
    void TearDown() override { SetFailureHandler(nullptr); }

    // Runs every kept input of folder (seeds or findings) through the target's entry.
    int Replay(const std::string& folder) {
        const fs::path dir = fs::path(QUINDRAL_FUZZ_DIR) / folder / GetParam().Name;
        int count = 0;
        for (const fs::path& file : FilesIn(dir)) {
            std::ifstream in(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            try {
                GetParam().Entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            } catch (const TBroken& broken) {
                ADD_FAILURE() << file << ": " << broken.What;
            } catch (const std::exception& e) {
                ADD_FAILURE() << file << ": a reader threw " << e.what();
            }
            ++count;
        }
        return count;
    }
};

// The seeds keep every entry's main paths running under the plain build.
TEST_P(FuzzCorpus, SeedsKeepTheirInvariants) {
    EXPECT_GT(Replay("corpus"), 0) << "no seeds for " << GetParam().Name;
}

// Each input a fuzzer once broke stays fixed.
TEST_P(FuzzCorpus, EarlierFindingsStayFixed) {
    Replay("regression");
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, testing::ValuesIn(Targets),
                         [](const testing::TestParamInfo<TTarget>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
} // namespace quindral::fuzz

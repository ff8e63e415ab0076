// The core embedded in another runtime: without a home folder nothing outside the process is
// touched, and the answers are those of a host's calls.
#include "entry/embedding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "entry/entries.h"
#include "platform/platform.h"
#include "trend/trend_fixture.h"

namespace trend_test {
namespace {

class EmbeddingTest : public TrendTest {
protected:
    // Copied after the base fixture is constructed and before a test installs the embedding, which
    // changes this process-wide table.
    platform::Operations saved = platform::Ops();

    void TearDown() override {
        // The table goes back first, so that the base class tears down with the operations it had
        // before the embedding.
        platform::Ops() = saved;
        testing_support::ResetProcessCaches();
        TrendTest::TearDown();
    }

    std::vector<Answer> Run() {
        // Both runs use the symbol ES. A series left from the first run would change the answers
        // of the second.
        SeriesRegistry().DeleteAll();
        std::vector<Answer> answers;
        for (int n = 1; n <= 30; ++n) {
            // The second value cycles through 100 to 110 with a period of 11 bars: 107 for n = 1,
            // 103 for n = 2, 110 for n = 3.
            TrendVector v = MakeVector(TrendParams{}, Bar{static_cast<float>(n), 100.0f + (n * 7) % 11});
            const float result = QEN_WY("ES", &v, errorText);
            answers.push_back(AnswerOf(result, v, errorText));
        }
        return answers;
    }

    std::string HomeVariable() {
        // A call that writes nothing leaves this text to be seen.
        char out[256] = "unset";
        platform::Ops().environmentVariable("QEN_WYX_HOME", out, sizeof out);
        return out;
    }
};

TEST_F(EmbeddingTest, WithoutAHomeFolderTouchesNothingAndAnswersAsAHost) {
    embedding::InstallEmbedding();
    const std::vector<Answer> embedded = Run();
    EXPECT_TRUE(log.paths.empty());
    EXPECT_TRUE(registry.keys.empty());
    EXPECT_TRUE(folders.folders.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // The second run goes through the fixture's own operations, with nothing cached from the
    // embedded run.
    platform::Ops() = saved;
    testing_support::ResetProcessCaches();
    EXPECT_EQ(Run(), embedded);
}

TEST_F(EmbeddingTest, AChosenFolderIsTheHomeUntilAnotherIsChosen) {
    embedding::InstallEmbedding();
    EXPECT_TRUE(embedding::NoFilesInForce());
    EXPECT_EQ(HomeVariable(), "");
    EXPECT_EQ(platform::Ops().openFile("anything", true), nullptr);

    embedding::UseHomeFolder(dir.path());
    EXPECT_FALSE(embedding::NoFilesInForce());
    EXPECT_EQ(HomeVariable(), dir.path());
    // Compared by address: choosing a folder puts the platform's own function back.
    EXPECT_EQ(platform::Ops().openFile, platform::DefaultOps().openFile);

    embedding::UseHomeFolder("");
    EXPECT_TRUE(embedding::NoFilesInForce());
    EXPECT_NE(platform::Ops().profileWrite, platform::DefaultOps().profileWrite);
}

}  // namespace
}  // namespace trend_test

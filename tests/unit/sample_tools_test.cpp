// The sample tools as pure functions: what each returns for a sample, with
// no application state and no audio output. (The app tests run the same
// tools as edits of the song, with every value case.)
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "song/sample_tools.h"
#include "support/song_builder.h"

namespace {

using Data = std::vector<int16_t>;
using Tool = std::function<std::optional<sampletools::Result>(const Sample&)>;

// A tool answers "nothing" exactly when it would leave the sample as it is,
// except Fade, whose press counts as an edit whenever there are frames.
TEST(SampleToolsCore, NothingMeansTheSampleStaysAsItIs) {
    using namespace sampletools;
    const Tool normalize = [](const Sample& s) { return Normalize(s); };
    const Tool reverse = [](const Sample& s) { return Reverse(s); };
    const Tool trim = [](const Sample& s) { return TrimSilence(s, kTrimSilenceThreshold); };
    const Tool amplify = [](const Sample& s) { return Amplify(s, 50.0f); };
    const Tool fadeIn = [](const Sample& s) { return Fade(s, true, 1.0f); };
    struct Case {
        const char* what;
        Tool tool;
        Sample in;
        std::optional<Data> out;
    };
    const Case cases[] = {
        {"normalize silence", normalize, enginetest::MakeSample({0, 0}), std::nullopt},
        {"normalize", normalize, enginetest::MakeSample({0, 1000}), Data{0, 32767}},
        {"reverse one frame", reverse, enginetest::MakeSample({7}), std::nullopt},
        {"reverse a palindrome", reverse, enginetest::MakeSample({1, 2, 1}), std::nullopt},
        {"reverse a palindrome's loop", reverse, enginetest::Looped(enginetest::MakeSample({1, 2, 1}), 0, 1),
         Data{1, 2, 1}},
        {"trim nothing silent", trim, enginetest::MakeSample({500, 0, 500}), std::nullopt},
        {"trim", trim, enginetest::MakeSample({0, 500, 0}), Data{500}},
        {"amplify ones at half", amplify, enginetest::MakeSample({1, -1}), std::nullopt},
        {"fade nothing", fadeIn, enginetest::MakeSample({}), std::nullopt},
        {"fade in over one frame", fadeIn, enginetest::MakeSample({9, 9}), Data{9, 9}},
    };
    for (const Case& c : cases) {
        const Sample before = c.in;
        const std::optional<Result> result = c.tool(c.in);
        EXPECT_EQ(c.in.data, before.data) << c.what << ": the sample itself is left alone";
        ASSERT_EQ(result.has_value(), c.out.has_value()) << c.what;
        if (result) {
            EXPECT_EQ(result->data, *c.out) << c.what;
        }
    }
}

TEST(SampleToolsCore, ApplyHandsBackTheOldFrames) {
    Sample sample = enginetest::Looped(enginetest::MakeSample({0, 0, 300, -400, 0}), 1, 5);
    std::optional<sampletools::Result> result = sampletools::TrimSilence(sample, sampletools::kTrimSilenceThreshold);
    ASSERT_TRUE(result.has_value());
    sampletools::Apply(sample, *result);
    EXPECT_EQ(sample.data, (Data{300, -400}));
    EXPECT_EQ(sample.loopStart, 0u);
    EXPECT_EQ(sample.loopEnd, 2u);
    EXPECT_TRUE(sample.loopEnabled);
    EXPECT_EQ(result->data, (Data{0, 0, 300, -400, 0})) << "freed by the caller, outside any lock";
}

}  // namespace

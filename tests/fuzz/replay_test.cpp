// Plays the fuzzers' seeds, among which is whatever once failed. A finding ends the process.

#include <filesystem>

#include "platform/system.h"
#include "tests/fuzz/rig.h"

namespace zav::test {
namespace {

void replay(const fuzz_target& target)
{
    const std::map<std::string, std::string> seeds = seeds_of(target);
    ASSERT_THAT(seeds, Not(IsEmpty()));
    if (!confine(std::string("replay-") + target.name)) {
        ASSERT_NE(pc_environment("CI"), "true") << "cannot confine the station";
        GTEST_SKIP() << "needs root, or the right to make a user namespace";
    }
    Rig& rig = *new Rig(target);
    for (const auto& [name, text] : seeds) {
        pc_complain(name);
        EXPECT_TRUE(rig.play(script_parse(text))) << name << " has an unknown verb";
    }
    std::filesystem::remove_all(rig.path(""));
}

TEST(Replay, Frames)
{
    replay(frames_target);
}

TEST(Replay, Dialogues)
{
    replay(dialogues_target);
}

}  // namespace
}  // namespace zav::test

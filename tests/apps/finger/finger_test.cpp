#include "tests/support/scenario.h"

namespace zav::test {
namespace {

class Finger : public Scenario {
protected:
    // Joins what run() shows at once with what appears in the next ten seconds, since the answer
    // comes over the network. The Enter and the second screen() clear away what is left, so that
    // it does not turn up in the next query.
    std::string finger(const std::string& targets)
    {
        std::string shown = run("finger " + targets);
        advance(10'000);
        shown += screen();
        type("\n");
        screen();
        std::erase(shown, '\r');
        return shown;
    }
};

TEST_F(Finger, AnswersFromTheFingerDirectoryAlone)
{
    run("start finger");
    // The server is already running when the directory is still absent, and the files written
    // below are found without a restart.
    EXPECT_THAT(finger("@127.0.0.1"), HasSubstr("\nNo finger information available\n"));

    write_file("finger/Alice", "Alice\nat home\n");
    write_file("finger/bob", "Bob\n");
    write_file("fingerprints/x", "secret\n");
    write_file("ftpusers", "secret\n");
    const std::pair<std::string, std::string> cases[] = {
        {"alice", "Alice\nat home\n"},
        {"", "Known users on this system:\nalice\nbob\n"},
        {"carol", "User carol not known\n"},
        {"/W  alice", "Alice\nat home\n"},  // a long answer, as `finger -l` asks
        {"/W ", "Known users on this system:\nalice\nbob\n"},
        {"/W", "Known users on this system:\nalice\nbob\n"},
        {"/W carol", "User carol not known\n"},
        {"/Walice", "Invalid user name /Walice\n"},
        {"/W ../ftpusers", "Invalid user name ../ftpusers\n"},
        {"../ftpusers", "Invalid user name ../ftpusers\n"},
        {"..\\ftpusers", "Invalid user name ..\\ftpusers\n"},
        {"/ftpusers", "Invalid user name /ftpusers\n"},
        {"../fingerprints/x", "Invalid user name ../fingerprints/x\n"},
    };
    for (const auto& [user, answer] : cases) {
        const std::string target = user + "@127.0.0.1";
        EXPECT_THAT(finger(user.find(' ') == std::string::npos ? target : '"' + target + '"'),
                    HasSubstr(user + "@127.0.0.1 -- Resolving 127.0.0.1... trying 127.0.0.1:finger\n" + answer));
    }
}

TEST_F(Finger, ClientGoesOnAfterAFailure)
{
    const std::string idle = resources();
    // No finger server is started here, so the third target is refused.
    EXPECT_THAT(finger("alice bob@ carol@127.0.0.1"),
                HasSubstr("alice: local names not supported\n"
                          "bob@ -- Resolving ... Host  unknown\n"
                          "carol@127.0.0.1 -- Resolving 127.0.0.1... trying 127.0.0.1:finger"
                          " -- Connect failed: Reset/Refused\n"));
    EXPECT_EQ(resources(), idle);
}

}  // namespace
}  // namespace zav::test

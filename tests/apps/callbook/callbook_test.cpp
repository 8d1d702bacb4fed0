#include <algorithm>

#include "apps/callbook/database.h"
#include "kernel/text.h"
#include "tests/support/scenario.h"

namespace zav::test {
namespace {

class Callbook : public Scenario {
protected:
    void use(const std::string& type, std::string_view contents)
    {
        write_file("calls", contents);
        run("callbook database " + path("calls"));
        run("callbook type " + type);
    }

    // Two processes look every `step`th callsign up at once, from opposite ends.
    static void expect_all_found(const std::vector<std::string>& calls, size_t step)
    {
        std::vector<std::string> missed;
        int running = 2;
        for (const bool backwards : {false, true}) {
            proc_create("searcher", 1024, [&, backwards] {
                for (size_t i = 0; i < calls.size(); i += step) {
                    const std::string& call = calls[backwards ? calls.size() - 1 - i : i];
                    if (!callbook_lookup(txt_lower(call)).starts_with("\n\nCallsign:  " + call))
                        missed.push_back(call);
                }
                --running;
            });
        }
        while (running)
            proc_yield();
        EXPECT_THAT(missed, IsEmpty());
    }

    // Lines of uneven length, sorted as the layout says: the fixed one by digit and suffix and then prefix, the '|'
    // one by the first six characters of the line, in which a call shorter than six ends in blanks or in its bar.
    void expect_generated_file_works(const std::string& type, size_t count, size_t step, const char* ending,
                                     bool padded = true, const std::vector<std::string>& calls_too = {})
    {
        const bool fixed = type == "buckmaster";
        std::vector<std::string> generated = calls_too;
        for (size_t i = 0; i < count; ++i) {
            std::string call = std::array{"K", "WA", "N", "AB"}[i % 4] + std::to_string(i / 4 % 10);
            for (size_t n = i / 40 + 26; n; n /= 26)
                call += static_cast<char>('A' + n % 26);
            generated.push_back(call);
        }
        std::vector<std::pair<std::string, std::string>> keyed;
        for (const std::string& call : generated) {
            const size_t digit = call.find_first_of("0123456789");
            const std::string start =
                fixed ? txt_printf("%-4s%2s", call.substr(digit).c_str(), call.substr(0, digit).c_str())
                      : txt_lower(txt_printf(padded ? "%-6s|" : "%s|", call.c_str()).substr(0, 6));
            keyed.emplace_back(start, call);
        }
        std::ranges::sort(keyed);
        std::string file;
        std::vector<std::string> calls;
        for (const auto& [key, call] : keyed) {
            file += txt_printf(padded ? "%-6s" : "%s", (fixed && txt_is_digit(call[1]) ? ' ' + call : call).c_str());
            file += (fixed ? "" : std::string(18, '|')) + std::string(calls.size() * 7 % 120, 'x') + "\r\n";
            calls.push_back(call);
        }
        use(type, file.substr(0, file.size() - 2) + ending);
        expect_all_found(calls, step);
        for (const char* absent : {"AA0A", "ZZ9ZZZ", "W5A", "W6S"})
            EXPECT_THAT(callbook_lookup(absent), StartsWith("Record not found!\nSearch Count: ")) << absent;
    }
};

TEST_F(Callbook, FindsEveryRecordHoweverTheFileEnds)
{
    for (const char* type : {"buckmaster", "fcc"}) {
        for (const char* ending : {"", "\n", "\r\n\r\n\x1a"}) {
            for (const size_t count : {1, 2, 3, 4, 5, 200})
                expect_generated_file_works(type, count, 1, ending);
        }
        expect_generated_file_works(type, 100'000, 997, "\n");
    }
    for (const size_t count : {1, 2, 5})
        expect_generated_file_works("fcc", count, 1, "\n", false);
    for (const bool padded : {false, true})
        expect_generated_file_works("fcc", 400, 1, "\n", padded, {"W6SUE", "W6SU", "W6SUEA", "W6SUF"});
    expect_generated_file_works("fcc", 100'000, 997, "\n", false);
}

TEST_F(Callbook, ShowsWhatARecordHas)
{
    use("b", txt_printf(" W1AW %-20sJr  %-11sP%-35s%-20sCT06111%10s699606012345E\n K1ZZ Short", "Maxim", "Hiram",
                        "225 Main St", "Newington", ""));
    EXPECT_THAT(callbook_lookup("W1AW"), StartsWith("\n\nCallsign:  W1AW\n"
                                                    "Class:     Extra\n"
                                                    "Expires:   2/29/96\n\n"
                                                    "Owner:     Hiram P Maxim Jr\n"
                                                    "           225 Main St\n"
                                                    "           Newington CT 06111 \n\n"
                                                    "\nSearch Count: "));
    EXPECT_EQ(callbook_lookup("K1ZZ"),
              "\n\nCallsign:  K1ZZ\nClass:     Unknown\nExpires:   Unknown\n\nOwner:      Short \n           \n"
              "           \n\n\nSearch Count: 1\n\n");

    use("xyz", "AA1AAA| Last||First||||95060|Street|City|||||| G|KA1OLD|||more|fields\n"
               "AA1BBB|||||||95366|||||||||||\n"
               "AA1CCC|||||||||||||||||\n");
    EXPECT_THAT(
        callbook_lookup("aa1aaa"),
        HasSubstr("General\nExpires:   3/1/95\n\nOwner:     First Last \n           Street\n           City \n\n"
                  "Prev Call: KA1OLD\n"));
    EXPECT_THAT(callbook_lookup("aa1bbb"), HasSubstr("Expires:   Unknown\n"));
    EXPECT_THAT(callbook_lookup("aa1ccc"), StartsWith("Internal Database Error!\n\nSearch Count: "));
    use("fcc", "");
    EXPECT_EQ(callbook_lookup("aa1aaa"), "Record not found!\nSearch Count: 1\n");
}

TEST_F(Callbook, TheStationAsksItsOwnServer)
{
    run("hostname hill");
    EXPECT_THAT(run("callbook lookup w1aw"), HasSubstr("Callbook Services Not Configured.\n"));
    type("\r");
    run("callbook server 127.0.0.1");
    EXPECT_THAT(run("callbook lookup w1aw"), HasSubstr("\"W1AW\" from 127.0.0.1:1235 -- Connect failed: "));
    type("\r");

    run("callbook startserver");
    EXPECT_THAT(run("callbook database"), StartsWith("Database file: F:/ham0/hamcall.129\n"));
    EXPECT_THAT(run("callbook lookup w1aw"), HasSubstr("\n*** hill ***: Callbook Database is Offline.\n"));
    type("\r");

    use("buck", " W1AW Maxim\n");
    const std::string shown = run("callbook lookup k2xx \"\" w1aw");
    EXPECT_THAT(shown, HasSubstr("Requesting Callbook Record for \"K2XX\" from 127.0.0.1:1235\nRecord not found!\n"));
    EXPECT_THAT(shown, HasSubstr("\nNo Callbook information available\n"));
    EXPECT_THAT(shown, HasSubstr("Callsign:  W1AW\n"));
    type("\r");
    screen();
    EXPECT_EQ(run("callbook status CLEAR"), "\nCallbook Server Rel 2.0 : Active\n                Requests: 8\n");
    run("callbook stopserver");
    EXPECT_EQ(run("callbook status"), "\nCallbook Server Rel 2.0 : Disabled\n                Requests: 0\n");
    EXPECT_THAT(run("callbook database"), StartsWith("Database file: None\n"));
}

}  // namespace
}  // namespace zav::test

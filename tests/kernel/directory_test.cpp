#include "kernel/directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "tests/support/scenario.h"

namespace zav::test {
namespace {

class Directory : public Scenario {
protected:
    // Dated 5 March 2026, 09:07 local time.
    void make(const std::string& name, off_t size = 0)
    {
        write_file(name, "");
        ASSERT_EQ(truncate(path(name).c_str(), size), 0);
        date(name);
    }

    void date(const std::string& name)
    {
        std::tm when{.tm_min = 7, .tm_hour = 9, .tm_mday = 5, .tm_mon = 2, .tm_year = 126, .tm_isdst = -1};
        const timespec times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
    }

    std::string listing(const std::string& name, listing_form form)
    {
        File file = path_dir_to_temp(path(name), form);
        std::string text;
        while (const std::optional<std::string> line = file.read_line())
            text += *line + '\n';
        return text;
    }
};

TEST_F(Directory, FullFormHasTwoEntriesToALine)
{
    make("d/B.TXT", 1'234'567);
    make("d/a.doc", 123);
    make("d/.hidden");
    make("d/Sub/x");
    make("d/the-largest-of-all", 5'000'000'000);
    make("d/z", 1000);
    date("d/Sub");
    EXPECT_THAT(listing("d", listing_form::full),
                StartsWith("a.doc               123  9:07  3/05/26   b.txt         1,234,567  9:07  3/05/26\n"
                           "sub/                     9:07  3/05/26   the-largest-of-all 5,000,000,000  9:07  3/05/26\n"
                           "z                 1,000  9:07  3/05/26   \n"
                           "5 files. "));
    EXPECT_THAT(listing("D/sub", listing_form::full),
                testing::ContainsRegex("\n1 file\\. [0-9,]+ bytes free\\. Disk size [1-9][0-9,]+ bytes\\.\n$"));
    EXPECT_THAT(listing("nowhere/at/all", listing_form::full), testing::ContainsRegex("^No files.* Disk size [1-9]"));
}

TEST_F(Directory, NamesAreOrderedByWhatPrecedesTheFirstDot)
{
    for (const char* name : {"b.txt", "a.doc", "a.txt", "a", "a-1", "Ab", "sub/x"})
        make(std::string("d/") + name);
    EXPECT_EQ(listing("d", listing_form::names), "a.txt\na.doc\na\na-1\nab\nb.txt\nsub/\n");
    EXPECT_EQ(listing("d/*.TXT", listing_form::names), "a.txt\nb.txt\n");
    EXPECT_EQ(listing("d/s*", listing_form::names), "sub/\n");
}

TEST_F(Directory, Commands)
{
    EXPECT_EQ(run("cd " + path("")), run("pwd"));
    EXPECT_EQ(run("mkdir Logs"), "");
    EXPECT_EQ(run("mkdir logs"), "Can't make logs: File exists\n");
    EXPECT_THAT(run("dir"), HasSubstr("logs/ "));
    type("\n");
    screen();
    EXPECT_EQ(run("cd missing"), "Can't change directory\n");
    EXPECT_THAT(run("cd logs"), EndsWith("/Logs\n"));
    EXPECT_EQ(run("rmdir ..\\logs"), "");
    EXPECT_FALSE(exists("Logs"));
    EXPECT_EQ(run("rmdir /no/such"), "Can't remove /no/such: No such file or directory\n");
}

}  // namespace
}  // namespace zav::test

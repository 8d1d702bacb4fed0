#include "platform/files.h"

#include "tests/support/scenario.h"

namespace zav::test {
namespace {

class Files : public Scenario {
protected:
    static std::string names(std::string_view pattern)
    {
        std::string found;
        for (const file_info& entry : pc_find_files(pattern))
            found += entry.name + ' ';
        return found;
    }
};

TEST_F(Files, AreFoundWhateverTheirCase)
{
    write_file("Dir/Note.TXT", "mixed");
    write_file("Dir/note.txt", "exact");
    write_file("Dir/README", "");
    EXPECT_EQ(File::open("dir\\note.txt", file_mode::read).read_line(), "exact");
    EXPECT_EQ(File::open("DIR/NOTE.TXT", file_mode::read).read_line(), "mixed");
    EXPECT_FALSE(File::open("dir/readme", file_mode::exclusive));
    EXPECT_FALSE(File::open("dir", file_mode::read));
    EXPECT_FALSE(File::open(std::string_view("Dir/README\0.txt", 15), file_mode::read));
    EXPECT_EQ(names("dir\\*.*"), "Note.TXT README note.txt ");
    EXPECT_EQ(names("dir/n?te*T"), "Note.TXT note.txt ");
}

TEST_F(Files, GiveTextWithLineFeedsWhereverAPieceEnds)
{
    write_file("text", "a\r\nbcd\r\nefg\rh\r");
    File file = File::open("text", file_mode::read);
    std::string pieces;
    while (const std::optional<std::string> piece = file.read_text(4))
        pieces += *piece + '|';
    EXPECT_EQ(pieces, "a\n|bcd\n|efg\r|h\r|");
}

TEST_F(Files, AreReplacedWholeOrNotAtAll)
{
    write_file("dir/Mail", "old");
    FileReplacement("dir/mail").file().write("abandoned");
    EXPECT_EQ(read_file("dir/Mail"), "old");

    FileReplacement replacement("dir/mail");
    replacement.file().write("new");
    EXPECT_TRUE(replacement.commit());
    EXPECT_EQ(read_file("dir/Mail"), "new");
    EXPECT_EQ(names("dir/*"), "Mail ");

    File full = File::open("/dev/full", file_mode::write);
    full.write("buffered");
    EXPECT_FALSE(full.close());
}

}  // namespace
}  // namespace zav::test

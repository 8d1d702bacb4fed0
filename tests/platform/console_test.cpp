#include "platform/keys.h"
#include "platform/painter.h"
#include "tests/support/scenario.h"

namespace zav::test {
namespace {

std::string row_of(const Screen& screen, int row)
{
    std::string text;
    for (int column = 0; column < SCREEN_COLUMNS; ++column)
        text += static_cast<char>(screen.cells()[row * SCREEN_COLUMNS + column].character);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(Screens, WrapScrollAndEraseWithinTheirWindow)
{
    Screen screen;
    screen.write("\033[25;1Hbelow");
    screen.window(0, 2);
    screen.write("\033[Hgone\n" + std::string(80, 'x') + "\r\n" + std::string(81, 'y') + "\b \b\b \b");
    EXPECT_EQ(row_of(screen, 0), std::string(80, 'x'));
    EXPECT_EQ(row_of(screen, 1), std::string(79, 'y'));
    EXPECT_EQ(row_of(screen, 2), "");
    screen.write("\033[2J\033[99999;99999H!");
    EXPECT_EQ(row_of(screen, 2), std::string(79, ' ') + '!');
    EXPECT_EQ(row_of(screen, 24), "below");
}

TEST(Screens, SendOnlyChangedCellsAndNoSequenceOfAPeers)
{
    Screen screen;
    Painter painter(80, 25, true);
    screen.write("hello");
    painter.paint(screen);
    EXPECT_EQ(painter.paint(screen), "");
    screen.write("\rj\033[6n\033c\033[?1049l\x0e\x9b");
    EXPECT_EQ(painter.paint(screen), "\033[1;1Hj\u00a2");
}

TEST(Keys, BecomeScanCodes)
{
    const std::pair<std::string, const char*> cases[] = {
        {"a\033OP", "61 003b"},
        {"\033[21~", "0044"},
        {"\033[15;2~", "0058"},
        {"\033[1;5P", "005e"},
        {"\033[[E\033[A", "003f 0048"},
        {"\033[5;5~", "0084"},
        {{'\0'}, "0003"},
        {"\033x\033[99~", "1b78 1b5b39397e"},
        {"\033\033[3~\033", "1b 0053 1b"},
        {"a\r\nb\n\r\r\033\r\n\n", "61 0d 62 0a 0d 0d 1b 0d 0a"},
    };
    for (const auto& [typed, keys] : cases) {
        KeyDecoder decoder;
        for (const u8 byte : as_bytes(typed))
            decoder.feed(byte);
        decoder.give_up();
        EXPECT_EQ(Frame(decoder.keys.begin(), decoder.keys.end()), hex(keys)) << keys;
    }
}

}  // namespace
}  // namespace zav::test

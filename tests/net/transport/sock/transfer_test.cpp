#include "net/transport/sock/transfer.h"

#include "net/transport/sock/io.h"
#include "tests/net/transport/sock/loopback.h"

namespace zav::test {
namespace {

using namespace std::string_literals;

class FileTransfer : public LoopbackConnection {
protected:
    // Each piece goes in a segment of its own, and the receiver takes it before the next one comes.
    std::optional<std::string> receive(const std::vector<std::string>& pieces)
    {
        connect();
        const OwnedProc sender(proc_create("sender", 256, [&] {
            for (const std::string& piece : pieces) {
                sock_send_data(far, as_bytes(piece));
                proc_pause(100);
            }
            sock_shutdown(far, sock_how::sending);
        }));
        File file = File::temporary();
        if (!sock_file_recv(&file, near, transfer_form::crlf_text))
            return std::nullopt;
        return contents(file);
    }

    // What went on the wire, read as it comes.
    std::string send(std::string_view text)
    {
        connect();
        std::string wire;
        const OwnedProc reader(proc_create("reader", 256, [&] {
            for (Packet piece; sock_recv_buf(far, piece) > 0;)
                wire += buf_to_bytes(piece);
        }));
        File file = File::temporary();
        file.write(text);
        file.seek(0);
        EXPECT_EQ(sock_file_send(file, near, transfer_form::crlf_text), text.size());
        sock_shutdown(near, sock_how::sending);
        EXPECT_TRUE(eventually([&] { return !reader; }));
        return wire;
    }

    static std::string contents(File& file)
    {
        file.seek(0);
        std::string text;
        while (std::optional<std::string> piece = file.read_piece(SIZE_MAX))
            text += *piece;
        return text;
    }
};

TEST_F(FileTransfer, TextComesInAsTheFileWasInWhateverPiecesItCame)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"a\r\nb\r\n"}, "a\nb\n"},
        {{"a\r", "\nb"}, "a\nb"},          // a line end split between two pieces
        {{"a\r", "\0b"s}, "a\rb"},         // CR NUL is a CR
        {{"c1\r\r\n"}, "c1\r\n"},          // a DOS line as a Unix client sends it
        {{"c1\r", "\r", "\n"}, "c1\r\n"},  // the same in pieces
        {{"a\rb\r"}, "a\rb\r"},            // a CR that is no line end, and one that ends the stream
        {{"\r\0\r\n"s, "\r\n"}, "\r\n\n"},
        {{"x\r", ""}, "x\r"},
    };
    for (const auto& [pieces, file] : cases)
        EXPECT_EQ(receive(pieces), file) << testing::PrintToString(pieces);
}

TEST_F(FileTransfer, TextGoesOutWithCrLfAndEveryOtherByteAsItIs)
{
    EXPECT_EQ(send("c1\r\nu\nm\rx\0\r"s), "c1\r\r\nu\r\nm\rx\0\r"s);
}

TEST_F(FileTransfer, AFileOfTextGoesAndComesBackByteForByte)
{
    std::string text;
    for (int line = 0; text.size() < 10'000; ++line)
        text += std::string(static_cast<size_t>(line % 7), 'x') + (line % 3 == 0   ? "\r\n"
                                                                   : line % 3 == 1 ? "\n"
                                                                                   : "\r");
    const std::string wire = send(text);
    EXPECT_EQ(receive({wire.substr(0, 2047), wire.substr(2047, 4096), wire.substr(6143)}), text);
}

TEST_F(FileTransfer, AResetIsAFailure)
{
    connect();
    const OwnedProc resetter(proc_create("resetter", 256, [&] {
        sock_send_data(far, as_bytes("a\r"));
        proc_pause(100);
        sock_shutdown(far, sock_how::both);
    }));
    File file = File::temporary();
    EXPECT_FALSE(sock_file_recv(&file, near, transfer_form::crlf_text));
}

}  // namespace
}  // namespace zav::test

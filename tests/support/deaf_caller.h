// A caller over the loopback interface who sends and takes nothing until told to, as a client that is stuck or means
// harm does: what the station answers fills his window, and then the station's own queue.
#pragma once

#include <functional>

#include "net/transport/sock/socket.h"
#include "tests/support/scenario.h"

namespace zav::test {

class DeafCaller {
public:
    explicit DeafCaller(u16 port);

    // Sends the line with a CR LF, and takes the answer.
    std::string say(std::string_view line);
    // Sends the text over and over until the station takes no more of it.
    void flood(std::string_view text);
    // What has come, taken as a reader takes it, which opens his window again.
    std::string take();

    bool connected() const;
    bool was_reset() const;
    void hang_up();

private:
    OwnedSocket socket_;
};

// Who floods a server, and with what.
struct Flooder {
    std::function<DeafCaller()> arrive;  // ready to send the command
    std::string command;
};

// Two callers flood a server and read nothing, but for the reader, who takes what has come whenever `limit_ms` are
// about to run out. The deaf caller is still there just before the limit and reset just after it; the reader is
// served for three times as long, and hangs up.
void expect_only_the_reader_kept(const Flooder& deaf, const Flooder& reader, i64 limit_ms);

}  // namespace zav::test

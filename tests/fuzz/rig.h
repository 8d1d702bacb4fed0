// The station that the fuzzers drive: booted once, shut into a directory of its own, and with every server started.
// After each script the peers go away, and the station must come back to where it began and still answer.
#pragma once

#include <map>

#include "ax25/address.h"
#include "tests/fuzz/script.h"
#include "tests/support/link.h"

namespace zav::test {

class Rig;

struct verb {
    const char* name;
    void (*act)(Rig&, const Frame& bytes);
};

struct fuzz_target {
    const char* name;
    std::span<const verb> verbs;
    bool traced;
    void (*begin)() = [] {};
    void (*after_step)(Rig&) = [](Rig&) {};
};

extern const fuzz_target frames_target;
extern const fuzz_target dialogues_target;

// The texts in tests/fuzz/seeds/NAME, by file name. They are out of reach once the process is confined.
std::map<std::string, std::string> seeds_of(const fuzz_target& target);
// Makes a directory in the build tree the process's root, for good. There is no program in it to be started.
bool confine(const std::string& name);

class Rig : public Scenario {
public:
    explicit Rig(const fuzz_target& target);

    // False if it has a verb that means nothing; such a step is skipped.
    bool play(const Script& script);

    // As a driver would: the frame is lost if there is no memory for it.
    void receive(const Link& link, const Frame& frame, std::optional<link_type> type = std::nullopt);
    // The station's last TCP or UDP datagram to that port on `bare`, or with 0 its last of any kind. May be empty.
    const Frame& last_sent(u16 port = 0) { return last_sent_[port]; }

    // The peer is 192.0.2.2 on `bare`, 198.51.100.2 on `ether`, and N0BBB, 203.0.113.2, on `radio`.
    std::optional<Link> bare;
    std::optional<Link> ether;
    std::optional<Link> radio;

private:
    struct holdings {
        u32 blocks = 0;
        int sockets = 0;
        int processes = 0;
        int files = 0;
        bool operator==(const holdings&) const = default;
    };

    void TestBody() override {}
    std::string machine() override { return "memory 640\n"; }

    bool perform(const step& one);
    void command(std::string_view lines);
    void lay_out_files();
    void collect();
    void pass_time(i64 ms);
    void squeeze(size_t left_free);
    void end_sessions();
    void recover();
    void check_answers();
    [[noreturn]] void report_finding(const std::string& what);
    static holdings held();

    const fuzz_target& target_;
    const bool showing_ = std::getenv("ZAV_SHOW");  // the screen goes to standard error after each step
    std::map<u16, Frame> last_sent_;
    std::vector<HeapBytes> hoard_;
    holdings at_rest_;
};

constexpr ax25_addr STATION_CALL = ax25_addr_make("N0AAA");
constexpr ax25_addr PEER_CALL = ax25_addr_make("N0BBB");

// The address field of an AX.25 command or response.
Frame ax25_addresses(ax25_addr dest, ax25_addr source, bool command);

}  // namespace zav::test

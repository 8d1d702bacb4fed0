// What can be measured without any privilege: the process switch, the checksum, and TCP through the whole stack.
// They run in a station that has booted on the real clock, with its console turned away.

#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstdio>

#include "console/interpreter.h"
#include "kernel/bytes.h"
#include "net/transport/sock/io.h"
#include "platform/system.h"
#include "station/boot.h"

namespace zav {
namespace {

constexpr u32 LOOPBACK = 0x7F000001;
constexpr u16 ECHO_PORT = 7;
constexpr u16 DISCARD_PORT = 9;

void process_switch(benchmark::State& state)
{
    const OwnedProc partner(proc_create("partner", 256, [] {
        for (;;)
            proc_yield();
    }));
    // Each yield is a switch there and a switch back.
    while (state.KeepRunningBatch(2))
        proc_yield();
}

void checksum(benchmark::State& state)
{
    std::vector<u8> data(state.range(0), 0xA5);
    for ([[maybe_unused]] auto _ : state) {
        benchmark::DoNotOptimize(data.data());
        benchmark::DoNotOptimize(pc_ones_sum(data));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

OwnedSocket connect_to(u16 port, benchmark::State& state)
{
    OwnedSocket s = sock_create(sock_family::internet, sock_kind::stream);
    if (!sock_connect(s, ipsock{LOOPBACK, port}))
        state.SkipWithError("no connection");
    return s;
}

void tcp_loopback_stream(benchmark::State& state)
{
    const OwnedSocket s = connect_to(DISCARD_PORT, state);
    const std::vector<u8> data(8192);
    for ([[maybe_unused]] auto _ : state)
        sock_send_data(s, data);
    state.SetBytesProcessed(state.iterations() * std::ssize(data));
}

void tcp_loopback_round_trip(benchmark::State& state)
{
    const OwnedSocket s = connect_to(ECHO_PORT, state);
    for ([[maybe_unused]] auto _ : state) {
        sock_send_data(s, as_bytes("x"));
        sock_get_byte(s);
    }
}

BENCHMARK(process_switch);
BENCHMARK(checksum)->Arg(20)->Arg(1460);
BENCHMARK(tcp_loopback_stream);
BENCHMARK(tcp_loopback_round_trip);

}  // namespace
}  // namespace zav

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const int nowhere = open("/dev/null", O_RDWR);
    zav::pc_power_on();
    zav::station_boot({.console = {.input = nowhere, .output = nowhere}});
    for (const char* line : {"tcp mss 1460", "tcp window 65535", "start echo", "start discard"})
        zav::console_run_line(line);
    zav::proc_yield();

    benchmark::RunSpecifiedBenchmarks();
    std::fflush(nullptr);
    zav::pc_exit(0);
}

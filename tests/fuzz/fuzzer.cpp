// libFuzzer's entry points, for the target that ZAV_TARGET names. Mutations work on a script's steps, not on its text.
// The process confines itself first, so give it absolute paths, which count from its own root directory.

#include <random>

#include "platform/system.h"
#include "tests/fuzz/rig.h"

using namespace zav;
using namespace zav::test;

extern "C" size_t LLVMFuzzerMutate(u8* data, size_t size, size_t most);

// The leak checker cannot see into the processes' stacks, nor work without /proc. The rig looks for leaks itself.
// The rest is for speed.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0:quarantine_size_mb=16:malloc_context_size=6:allocator_release_to_os_interval_ms=-1";
}

namespace {

constexpr size_t LONGEST_STEP = 3000;

Script seed_steps;

Script script_in(const u8* data, size_t size)
{
    return script_parse(as_text(Bytes(data, size)));
}

// Steps that do not fit are left out.
size_t store(Script script, u8* data, size_t most)
{
    std::string text = script_text(script);
    for (; text.size() > most; text = script_text(script))
        script.pop_back();
    std::ranges::copy(text, data);
    return text.size();
}

void mutate_bytes(Frame& bytes)
{
    const size_t size = bytes.size();
    bytes.resize(std::max(size, std::min(2 * size + 16, LONGEST_STEP)));
    bytes.resize(LLVMFuzzerMutate(bytes.data(), size, bytes.size()));
}

// Repeats a few bytes many times, which is how lines get too long and lists too many.
void stretch(Frame& bytes, std::minstd_rand& random)
{
    const size_t at = random() % (bytes.size() + 1);
    const Frame piece = slice(bytes, at, 1 + random() % 12);
    for (size_t times = size_t{1} << random() % 11; times > 0 && bytes.size() < LONGEST_STEP; --times)
        bytes.insert(bytes.begin() + at, piece.begin(), piece.end());
}

void mutate(Script& script, std::minstd_rand& random)
{
    const step& known = seed_steps[random() % seed_steps.size()];
    if (script.empty())
        return script.push_back(known);
    const auto place = script.begin() + random() % script.size();
    const step other = script[random() % script.size()];
    switch (random() % 16) {
    case 0:
    case 1:
        script.insert(place + random() % 2, known);
        break;
    case 2:
        script.insert(place, other);
        break;
    case 3:
    case 4:
        script.erase(place);
        break;
    case 5:
        stretch(place->bytes, random);
        break;
    default:
        mutate_bytes(place->bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (const auto& [name, text] : seeds_of(ZAV_TARGET))
        std::ranges::copy(script_parse(text), std::back_inserter(seed_steps));
    // As the program does, without destroying the globals under the processes that are still waiting.
    on_exit([](int status, void*) { std::_Exit(status); }, nullptr);
    if (confine(ZAV_TARGET.name))
        return 0;
    pc_complain("The fuzzer does not run unconfined: it needs root, or the right to make a user namespace.");
    std::_Exit(EXIT_FAILURE);
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    static Rig& rig = *new Rig(ZAV_TARGET);
    rig.play(script_in(data, size));
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(u8* data, size_t size, size_t most, unsigned seed)
{
    std::minstd_rand random(seed);
    Script script = script_in(data, size);
    mutate(script, random);
    return store(script, data, most);
}

// The start of one script and the end of another.
extern "C" size_t LLVMFuzzerCustomCrossOver(const u8* first, size_t first_size, const u8* second, size_t second_size,
                                            u8* out, size_t most, unsigned seed)
{
    std::minstd_rand random(seed);
    Script script = script_in(first, first_size);
    const Script tail = script_in(second, second_size);
    script.resize(random() % (script.size() + 1));
    script.insert(script.end(), tail.begin() + random() % (tail.size() + 1), tail.end());
    return store(script, out, most);
}

#include "kernel/options.h"

namespace zav {

scanned_options getopt(std::span<const std::string> words, std::string_view letters)
{
    scanned_options scan;
    size_t next = 1;
    const auto complain = [&](const char* text, char letter) {
        scan.complaints += words[0] + text + letter + '\n';
        scan.options.push_back({'?', "", next - 1});
    };

    while (next < words.size() && words[next].size() > 1 && words[next][0] == '-') {
        std::string_view rest = std::string_view(words[next++]).substr(1);
        if (rest == "-")
            break;
        while (!rest.empty()) {
            const char letter = rest.front();
            rest.remove_prefix(1);
            const size_t known = letter == ':' ? std::string_view::npos : letters.find(letter);
            if (known == std::string_view::npos) {
                complain(": illegal option -- ", letter);
            } else if (!letters.substr(known + 1).starts_with(':')) {
                scan.options.push_back({letter, "", next - 1});
            } else if (!rest.empty()) {
                scan.options.push_back({letter, std::string(rest), next - 1});
                break;
            } else if (next < words.size()) {
                scan.options.push_back({letter, words[next], next});
                ++next;
            } else {
                complain(": option requires an argument -- ", letter);
            }
        }
    }
    scan.operands = words.subspan(std::min(next, words.size()));
    return scan;
}

}  // namespace zav

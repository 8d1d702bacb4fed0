#include "net/inet/mib.h"

#include "kernel/text.h"

namespace zav {

std::string mib_text(std::span<const mib_slot> table)
{
    std::string text;
    bool line_open = false;
    for (size_t number = 1; number < table.size(); ++number) {
        if (!table[number].name)
            continue;
        line_open = !line_open;
        text += txt_printf("(%2zu)%-20s%10u%s", number, table[number].name, table[number].value,
                           line_open ? "     " : "\n");
    }
    return line_open ? text + '\n' : text;
}

}  // namespace zav

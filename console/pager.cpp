#include "console/pager.h"

#include "console/session.h"
#include "net/transport/sock/io.h"
#include "platform/console.h"

namespace zav {
namespace {

// How many more rows the reader wants to see.
int ask_for_more()
{
    switch (sock_enter_prompt("--More--", false).value_or('q')) {
    case 'q':
    case 'Q':
        return 0;
    case '\r':
    case '\n':
        return 1;
    default:
        return session_page_rows();
    }
}

void show_pages(File& text)
{
    for (int rows = session_page_rows(); rows > 0;) {
        const std::optional<std::string> row = text.read_text(SCREEN_COLUMNS);
        if (!row || !sock_out_string(*row))
            return;
        if (pc_console_interactive() && --rows == 0)
            rows = ask_for_more();
    }
}

}  // namespace

int console_page(const std::string& name, File text)
{
    const OwnedSession sp = session_create(name, session_type::more);
    if (!sp)
        return -1;
    sp->flow = sp->edit = sp->echo = false;

    const bool readable = static_cast<bool>(text);
    if (readable)
        show_pages(text);
    else
        sock_out_printf("Can't read %s\n", name.c_str());
    text.close();
    sock_enter_prompt();
    return readable ? 0 : 1;
}

}  // namespace zav

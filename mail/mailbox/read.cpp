// Reading and killing messages. R hides the header lines that only machines care for, and V hides nothing.

#include <algorithm>

#include "kernel/text.h"
#include "mail/mailbox/commands.h"
#include "mail/mailbox/input.h"
#include "net/transport/sock/io.h"

namespace zav {
namespace {

constexpr int PAGE_ROWS = 23;
constexpr size_t COLUMNS = 80;
constexpr size_t TAB_WIDTH = 8;
constexpr size_t PATH_COLUMNS = 77;
constexpr std::string_view PATH_LABEL = "Path: ";

// Lays text out in rows of a screen, and pauses after each page.
class Pager {
public:
    // AX.25 callers get their text without pauses. For them end_row neither counts rows nor waits
    // for a key.
    explicit Pager(const mbx& m) : socket_(m.socket), pauses_(m.kind != mbx_kind::ax25) {}

    // For a row that was written in another way.
    void count_row() { --rows_left_; }

    // False when the reader wants no more of this message.
    bool show(const line_piece& piece)
    {
        // all_of stops at the first character that add refuses. Only the last piece of a line
        // closes the row, so a long line may arrive in several pieces and still flow on.
        return std::ranges::all_of(piece.text, [this](char c) { return add(c); }) && (!piece.last || end_row());
    }

private:
    bool add(char c)
    {
        if (c != '\t') {
            row_ += c;
            return row_.size() < COLUMNS || end_row();
        }
        // A tab moves to the next multiple of 8: with 10 characters in the row, stop is (10 / 8 +
        // 1) * 8 = 16. From column 72 on it would be 80, so the row ends instead.
        const size_t stop = (row_.size() / TAB_WIDTH + 1) * TAB_WIDTH;
        if (stop >= COLUMNS)
            return end_row();
        row_.resize(stop, ' ');
        return true;
    }

    // After a full row the terminal moves on by itself.
    bool end_row()
    {
        if (row_.size() < COLUMNS)
            row_ += '\n';
        if (!sock_out_string(std::exchange(row_, {})))
            return false;
        // The test is for more than zero because count_row may already have taken the count to
        // zero or below without a pause.
        if (!pauses_ || --rows_left_ > 0)
            return true;
        // If no key comes, that counts as 'q', which ends this message only. Enter gives one more
        // row, another key a whole page.
        const char key = mbx_pause(socket_, "--More--").value_or('q');
        rows_left_ = key == '\r' || key == '\n' ? 1 : PAGE_ROWS;
        return txt_lower(key) != 'q';
    }

    Socket socket_;
    bool pauses_;
    int rows_left_ = PAGE_ROWS;
    std::string row_;
};

bool is_for_people(mail_header header)
{
    constexpr std::array SHOWN = {MAIL_FROM, MAIL_TO, MAIL_DATE, MAIL_SUBJECT, MAIL_CC, MAIL_APPARENTLY_TO};
    return std::ranges::find(SHOWN, header) != SHOWN.end();
}

// The BBS that a routing line such as "R:920301/0110z @:N0CALL.CA" names.
std::optional<std::string> routing_host(const line_piece& line)
{
    const size_t at = line.text.find('@');
    if (!line.begins("R:") || at == line.text.npos)
        return std::nullopt;
    // In the example above, both '@' and ':' are skipped and the name ends at the dot, which gives
    // "N0CALL". With '@' as the last character the name is empty, but the line still counts as a
    // routing line.
    const std::string rest = line.text.substr(line.text[at + 1] == ':' ? at + 2 : at + 1);
    const auto end = std::ranges::find_if(rest, [](char c) { return !txt_is_letter(c) && !txt_is_digit(c); });
    return std::string(rest.begin(), end);
}

// Shows the routing lines at the start of a body as one path, and gives the piece that follows them.
std::optional<mail_piece> show_path(MailScanner& message, Pager& pager)
{
    size_t column = 0;
    for (;;) {
        std::optional<mail_piece> piece = message.next();
        const std::optional<std::string> host = piece ? routing_host(*piece) : std::nullopt;
        // The first piece that is no routing line ends the path and goes back to the caller, since
        // the scanner has already moved past it. Without routing lines only the newline is
        // written.
        if (!host) {
            sock_out_char('\n');
            return piece;
        }
        std::string lead(column == 0 ? PATH_LABEL : "!");
        column += lead.size();
        // With column at 72 after the "!", a host of 6 characters would reach 78, so it goes to a
        // new row, indented by the 6 columns of the label. The first host is never moved.
        if (lead != PATH_LABEL && column + host->size() > PATH_COLUMNS) {
            column = PATH_LABEL.size();
            lead += '\n' + std::string(column, ' ');
            pager.count_row();
        }
        column += host->size();
        sock_out_string(lead + *host);
    }
}

void show_text(MailScanner message, bool verbose, Pager& pager)
{
    while (std::optional<mail_piece> piece = message.next()) {
        if (!verbose && piece->part == mail_part::separator)
            piece = show_path(message, pager);
        if (!piece)
            return;
        if ((verbose || piece->part == mail_part::body || is_for_people(piece->header)) && !pager.show(*piece))
            return;
    }
}

void show_message(mail_area& area, size_t number, bool verbose, Pager& pager)
{
    area_index& entry = area.message(number);
    // Later commands that name no number, such as a reply, refer to this message.
    area.current = number;
    sock_out_printf("Message #%zu %s\n", number, entry.deleted ? "[Deleted]" : "");
    pager.count_row();
    // Marked before the text is shown, so a message that the reader breaks off counts as read too.
    if (!std::exchange(entry.read, true))
        area.changed = true;
    show_text(area_read_message(area, number), verbose, pager);
}

}  // namespace

int mbxcmd_read(Args args, mbx& m)
{
    if (!mbx_permitted(!m.has(PERM_NO_READING)) || !area_has_messages(m.area))
        return 0;
    // One pager serves all the messages named, so a page may run from one into the next.
    Pager pager(m);
    for (const std::string& word : args.subspan(1)) {
        const i32 number = txt_decimal(word);
        if (!area_has_number(m.area, number))
            break;
        show_message(m.area, number, args[0].starts_with('v'), pager);
    }
    return 0;
}

int mbxcmd_next(Args /*args*/, mbx& m)
{
    mail_area& area = m.area;
    if (area.count() == 0)
        return 0;
    // Stays on the current message if it is unread, and also on message 1 until this command has
    // set area.shown. Otherwise adding the bool moves on by one.
    const bool advance = area.message(area.current).read && (area.current != 1 || area.shown);
    if (advance && area.current == area.count()) {
        sock_out_string("Last message\n");
        return 0;
    }
    area.shown = true;
    return mbxcmd_read(std::array<std::string, 2>{"read", std::to_string(area.current + advance)}, m);
}

int mbxcmd_kill(Args args, mbx& m)
{
    if (!area_has_messages(m.area))
        return 0;
    for (const std::string& word : args.subspan(1)) {
        const i32 number = txt_decimal(word);
        // A number that is not there is passed over, while reading stops at it. A lack of rights
        // ends the command, so the refusal appears once.
        if (!area_has_number(m.area, number))
            continue;
        if (!mbx_permitted(m.has(PERM_WRITE) || area_is_own(m)))
            break;
        m.area.message(number).deleted = true;
        m.area.changed = true;
        sock_out_printf("Msg %d Killed.\n", number);
    }
    return 0;
}

}  // namespace zav

// The commands for files below a caller's home directory, under the FTP server's rules.

#include "apps/ftp/access.h"
#include "kernel/directory.h"
#include "kernel/text.h"
#include "mail/mailbox/commands.h"
#include "mail/mailbox/input.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/text.h"
#include "net/transport/sock/transfer.h"

namespace zav {
namespace {

constexpr char UUENCODED = 'U';
constexpr size_t UU_LINE_BYTES = 45;
constexpr unsigned UU_FILE_MODE = 0755;
constexpr size_t UPLOAD_LINE_LENGTH = 255;

// Nothing after the refusal. A caller without a home has a right to no path.
std::optional<std::string> permitted_path(const mbx& m, std::string_view name, file_operation operation)
{
    std::string path = path_resolve(m.home, name);
    if (!mbx_permitted(ftpsrv_path_allowed(m.home, m.permissions, operation, path)))
        return std::nullopt;
    return path;
}

void complain(const char* what, const std::string& path)
{
    sock_out_printf("%s \"%s\": %s\n", what, path.c_str(), pc_error_text().c_str());
}

// The count, then four characters for every three bytes.
std::string uuencoded_line(Bytes bytes)
{
    const auto printable = [](size_t six_bits) { return static_cast<char>(' ' + (six_bits & 0x3F)); };
    std::string line(1, printable(bytes.size()));
    for (size_t first = 0; first < bytes.size(); first += 3) {
        u32 group = 0;
        for (size_t i = first; i < first + 3; ++i)
            group = group << 8 | (i < bytes.size() ? bytes[i] : 0);
        for (const int shift : {18, 12, 6, 0})
            line += printable(group >> shift);
    }
    return line + '\n';
}

// A file that could not be read to its end gets no "end" line.
void mbx_uuencode(File& file, const Socket& s, const std::string& name)
{
    sock_printf(s, "begin %03o %s\n", UU_FILE_MODE, name.c_str());
    size_t total = 0;
    std::array<u8, UU_LINE_BYTES> block;
    while (const size_t count = file.read(block)) {
        if (!sock_put_string(s, uuencoded_line(Bytes(block).first(count))))
            return;
        total += count;
    }
    if (!file.failed())
        sock_printf(s, " \nend\nsize %zu\n", total);
}

}  // namespace

int mbxcmd_download(Args args, mbx& m)
{
    const std::optional<std::string> path = permitted_path(m, args[1], file_operation::read);
    if (!path)
        return 0;
    File file = File::open(*path, file_mode::read);
    if (!file)
        complain("Can't open", *path);
    else if (m.letter == UUENCODED)
        mbx_uuencode(file, m.socket, *path);
    else
        sock_file_send(file, m.socket, transfer_form::lines);
    return 0;
}

int mbxcmd_upload(Args args, mbx& m)
{
    const std::optional<std::string> path = permitted_path(m, args[1], file_operation::store);
    if (!path)
        return 0;
    FileReplacement upload(*path);
    if (!upload) {
        complain("Can't create", *path);
        return 0;
    }
    log_write(m.socket, "MBOX upload: %s", path->c_str());
    sock_out_printf("Send file,  %s", MBX_HOW_TO_END);

    const mbx_text_end end = mbx_read_text(m, upload.file(), UPLOAD_LINE_LENGTH);
    if (end == mbx_text_end::aborted)
        sock_out_string("Aborted.\n");
    // Asked again, since somebody may have taken the name in the meantime.
    else if (end == mbx_text_end::finished && permitted_path(m, *path, file_operation::store) && !upload.commit())
        complain("Can't write", *path);
    return 0;
}

int mbxcmd_what(Args args, mbx& m)
{
    const std::optional<std::string> path = permitted_path(m, args.size() > 1 ? args[1] : ".", file_operation::read);
    if (!path)
        return 0;
    if (File listing = path_dir_to_temp(*path, listing_form::full))
        sock_file_send(listing, m.socket, transfer_form::lines);
    else
        complain("Can't read directory:", *path);
    return 0;
}

int mbxcmd_zap(Args args, mbx& m)
{
    const std::optional<std::string> path = permitted_path(m, args[1], file_operation::remove);
    if (!path)
        return 0;
    if (!pc_remove_file(*path))
        sock_out_printf("Zap failed: %s\n", pc_error_text().c_str());
    log_write(m.socket, "MBOX Zap: %s", path->c_str());
    return 0;
}

}  // namespace zav

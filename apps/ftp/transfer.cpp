#include "apps/ftp/transfer.h"

#include <cinttypes>

#include "apps/ftp/incoming.h"
#include "kernel/text.h"
#include "net/transport/sock/io.h"
#include "net/transport/sock/transfer.h"

namespace zav {
namespace {

constexpr i64 MS_PER_SECOND = 1000;

bool is_complete(int reply)
{
    return reply >= FTP_COMPLETE && reply < FTP_INTERMEDIATE;
}

bool is_failure(int reply)
{
    return reply == FTP_NO_REPLY || reply >= FTP_REFUSED;
}

std::string type_command(ftp_type type, u16 bytesize)
{
    if (type == ftp_type::logical)
        return txt_printf("TYPE L %d", bytesize);
    return type == ftp_type::ascii ? "TYPE A" : "TYPE I";
}

// A large transfer is reckoned in whole seconds.
u64 bytes_per_second(u64 bytes, i64 ms)
{
    constexpr u64 large = 4'294'967;
    if (bytes < large)
        return ms > 0 ? bytes * MS_PER_SECOND / static_cast<u64>(ms) : 0;
    return ms >= MS_PER_SECOND ? bytes / static_cast<u64>(ms / MS_PER_SECOND) : 0;
}

// One transfer, from the listening socket to the server's last word.
class Transfer {
public:
    Transfer(ftpcli_block& ftp, ftp_state state, std::string command, std::string remote)
        : ftp_(ftp),
          earlier_state_(std::exchange(ftp.state, state)),
          command_(std::move(command)),
          remote_(std::move(remote)),
          type_(command_ == "LIST" || command_ == "NLST" ? ftp_type::ascii : ftp.type)
    {
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() { ftp_.state = earlier_state_; }

    // True when the data connection stands.
    bool open();
    // Null for the screen. `closing`: the file is closed before the transfer counts as a success.
    bool receive(File* file, bool closing);
    bool send(File& file);

private:
    bool request();
    bool await_connection();
    bool server_content();
    transfer_progress progress() const;
    void report(const std::optional<u64>& bytes) const;

    ftpcli_block& ftp_;
    ftp_state earlier_state_;
    std::string command_;
    std::string remote_;
    ftp_type type_;
    OwnedSocket data_;
    int reply_ = FTP_NO_REPLY;  // the latest one to the transfer command
    i64 started_ms_ = 0;
};

bool Transfer::open()
{
    data_ = sock_create(sock_family::internet, sock_kind::stream);
    ftp_.sp.data = data_;
    if (!sock_listen(data_, false)) {
        sock_out_string("Can't create socket\n");
        return false;
    }
    if (!request())
        return false;
    if (!await_connection()) {
        data_.reset();
        report(std::nullopt);
        server_content();
        return false;
    }
    started_ms_ = pc_clock_ms();
    return true;
}

bool Transfer::request()
{
    const bool new_type = type_ != ftp_.typesent;
    std::vector<std::string> preparations;
    if (new_type)
        preparations.push_back(type_command(type_, ftp_.bytesize));
    preparations.push_back("PORT " +
                           ftp_port_text({sock_local_ip(ftp_.sp.network).address, sock_local_ip(data_).port}));
    const std::string transfer = remote_.empty() ? command_ : command_ + ' ' + remote_;

    if (ftp_.batch)
        ftpcli_send(ftp_, txt_join(preparations, "\n") + '\n' + transfer);
    bool prepared = true;
    for (const std::string& step : preparations) {
        const bool agreed = is_complete(ftp_.batch ? ftpcli_read_reply(ftp_) : ftpcli_ask(ftp_, step));
        if (agreed && step.starts_with("TYPE"))
            ftp_.typesent = type_;
        if (!agreed && !ftp_.batch)
            return false;
        prepared = prepared && agreed;
    }
    if (!prepared) {
        // The transfer command is on its way, and its reply must not be taken for that of the next.
        sock_shutdown(data_, sock_how::both);
        ftpcli_read_reply(ftp_);
        return false;
    }
    if (!ftp_.batch)
        ftpcli_send(ftp_, transfer);
    reply_ = ftpcli_read_reply(ftp_, FTP_PRELIMINARY);
    return !is_failure(reply_);
}

// A server that cannot connect says so on the control connection, so that is looked at now and then.
bool Transfer::await_connection()
{
    while (!is_failure(reply_)) {
        if (const Alarm look_up(MS_PER_SECOND); sock_accept(data_))
            return true;
        if (sock_errno != SOCK_TIMED_OUT)
            return false;
        if (reply_ < FTP_COMPLETE && sock_qlen(ftp_.sp.network, sock_direction::input) != 0)
            reply_ = ftpcli_read_reply(ftp_, FTP_PRELIMINARY);
    }
    return false;
}

// Reads the final reply, unless it has come already.
bool Transfer::server_content()
{
    if (reply_ != FTP_NO_REPLY && reply_ < FTP_COMPLETE)
        reply_ = ftpcli_read_reply(ftp_);
    return !is_failure(reply_);
}

bool Transfer::receive(File* file, bool closing)
{
    std::optional<u64> bytes;
    if (!file || *file)
        bytes = sock_file_recv(file, data_, ftp_transfer_form(type_),
                               {.progress = file ? progress() : transfer_progress::none});
    if (closing && !file->close())
        bytes.reset();
    if (!bytes)
        sock_shutdown(data_, sock_how::both);  // or the server would wait for room to send the rest
    data_.reset();
    report(bytes);
    return server_content() && bytes;
}

bool Transfer::send(File& file)
{
    std::optional<u64> bytes = sock_file_send(file, data_, ftp_transfer_form(type_), {.progress = progress()});
    if (file.failed())
        sock_shutdown(data_, sock_how::both);  // or the server would take the part for the whole
    data_.reset();
    if (!server_content())
        bytes.reset();
    report(bytes);
    return bytes.has_value();
}

transfer_progress Transfer::progress() const
{
    if (ftp_.verbose < FTP_SHOW_HASH_MARKS)
        return transfer_progress::none;
    if (ftp_.verbose == FTP_SHOW_HASH_MARKS)
        return transfer_progress::hash_marks;
    return ftp_.verbose == FTP_SHOW_BYTE_COUNT ? transfer_progress::byte_count : transfer_progress::newline_only;
}

void Transfer::report(const std::optional<u64>& bytes) const
{
    const i64 ms = pc_clock_ms() - started_ms_;
    if (!bytes) {
        sock_out_printf("%s %s: Error/abort during data transfer\n", command_.c_str(), remote_.c_str());
    } else if (ftp_.verbose >= FTP_SHOW_REPORTS) {
        sock_out_printf("%s %s: %" PRIu64 " bytes in %" PRId64 " sec (%" PRIu64 "/sec)\n", command_.c_str(),
                        remote_.c_str(), *bytes, ms / MS_PER_SECOND, bytes_per_second(*bytes, ms));
    }
}

}  // namespace

bool ftpcli_recv_data(ftpcli_block& ftp, const std::string& command, const std::string& remote,
                      const std::optional<std::string>& local)
{
    Transfer transfer(ftp, ftp_state::receiving, command, remote);
    if (!local)
        return transfer.open() && transfer.receive(nullptr, false);

    IncomingFile target(*local);
    if (!target) {
        sock_out_printf("Can't write %s: %s\n", local->c_str(), pc_error_text().c_str());
        return false;
    }
    if (!transfer.open())
        return false;
    File file = target.begin();
    return transfer.receive(&file, true);
}

bool ftpcli_recv_names(ftpcli_block& ftp, const std::string& pattern, File& into)
{
    Transfer transfer(ftp, ftp_state::receiving, "NLST", pattern);
    return transfer.open() && transfer.receive(&into, false);
}

bool ftpcli_send_data(ftpcli_block& ftp, const std::string& remote, const std::string& local)
{
    File file = File::open(local, file_mode::read);
    if (!file) {
        sock_out_printf("Can't read %s: %s\n", local.c_str(), pc_error_text().c_str());
        return false;
    }
    if (ftp.type == ftp_type::ascii && sock_file_binary(file))
        sock_out_printf("Warning: type is ASCII and %s appears to be binary\n", local.c_str());
    Transfer transfer(ftp, ftp_state::sending, "STOR", remote);
    return transfer.open() && transfer.send(file);
}

void ftpcli_abort(ftpcli_block& ftp)
{
    ftp.abort = true;
    sock_shutdown(ftp.sp.data, ftp.state == ftp_state::sending ? sock_how::sending : sock_how::both);
}

}  // namespace zav

/*
 * Builds query messages and decodes replies. Decoding moves one cursor through the header and then
 * the four sections in wire order, each starting where the last one ended. The cursor's failure
 * mark is never cleared, so the first damaged record ends its section and leaves the later ones
 * empty. Building appends the header, the name, the type and the class to one buffer, and gives
 * nothing if the name cannot be encoded.
 */
#include "net/transport/dns/message.h"

#include <algorithm>
#include <utility>

#include "kernel/bytes.h"

namespace zav {

namespace {

constexpr u16 FLAG_QR = 0x8000;
constexpr u16 FLAG_AA = 0x0400;
constexpr u16 FLAG_TC = 0x0200;
constexpr u16 FLAG_RD = 0x0100;
constexpr u16 FLAG_RA = 0x0080;
constexpr int OPCODE_SHIFT = 11;
constexpr u16 CODE_MASK = 0x000F;

constexpr size_t LONGEST_LABEL = 63;
constexpr size_t LONGEST_NAME = 255;  // on the wire
constexpr size_t LONGEST_NAME_TEXT = 511;
constexpr u8 POINTER_MARK = 0xC0;
constexpr size_t MOST_POINTERS = 256;  // more than a name has room for labels: it must be a loop

// A place in a message. A read past the end gives zeros and sets `failed`, to be checked once for each record.
struct cursor {
    // This is only a view, so the bytes must outlive the cursor.
    Bytes message;
    size_t at = 0;
    bool failed = false;

    // A pointer can set the place beyond the end of the message. Adding is then still right, where
    // subtracting it from the size would wrap round.
    bool has(size_t count) const { return at + count <= message.size(); }

    Bytes take(size_t count)
    {
        // After a failure nothing moves any more: each later read gives no bytes, and so a number
        // of 0.
        failed = failed || !has(count);
        return failed ? Bytes() : message.subspan(std::exchange(at, at + count), count);
    }

    u32 number(size_t size)
    {
        u32 value = 0;
        // The highest byte comes first: 0x01 0x2C gives 1 * 256 + 44 = 300.
        for (const u8 byte : take(size))
            value = value << 8 | byte;
        return value;
    }

    u8 take8() { return static_cast<u8>(number(1)); }
    u16 take16() { return static_cast<u16>(number(2)); }
    u32 take32() { return number(4); }
    std::string take_text(size_t size) { return std::string(as_text(take(size))); }
};

std::string dns_name_decode(cursor& in)
{
    std::string name;
    std::optional<size_t> behind_first_pointer;
    size_t pointers = 0;
    // A zero length ends the name. A failed read gives zero too, so damage also ends this loop.
    while (const u8 length = in.take8()) {
        if (length < POINTER_MARK) {
            name += in.take_text(length) + '.';
        } else {
            // The low six bits and the next byte form an offset from the start of the message:
            // 0xC0 0x0C leads to 12, just behind the header.
            const size_t offset = (length - POINTER_MARK) << 8 | in.take8();
            // The record goes on behind the first pointer, wherever later ones lead. The place
            // must be noted after the pointer's second byte is read and before the jump.
            behind_first_pointer = behind_first_pointer.value_or(in.at);
            in.at = offset;
            ++pointers;
        }
        // A pointer to itself adds no text, so only the count stops it, at the 257th jump.
        if (name.size() > LONGEST_NAME_TEXT || pointers > MOST_POINTERS)
            in.failed = true;
    }
    in.at = behind_first_pointer.value_or(in.at);
    return name.empty() ? "." : name;
}

void decode_data(cursor& in, dns_rr& record)
{
    const u16 length = in.take16();
    // Data that claims to run past the end fails at once, even for a type whose bytes are not
    // looked at.
    if (!in.has(length))
        in.failed = true;
    record.has_data = true;
    switch (record.type) {
    case DNS_A:
        record.address = in.take32();
        return;
    case DNS_SOA:
        record.target = dns_name_decode(in);
        record.second = dns_name_decode(in);
        for (u32& number : record.soa)
            number = in.take32();
        return;
    case DNS_HINFO:
        record.target = in.take_text(in.take8());
        record.second = in.take_text(in.take8());
        return;
    case DNS_MX:
        record.preference = in.take16();
        record.target = dns_name_decode(in);
        return;
    case DNS_TXT:
        record.target = in.take_text(length);
        break;
    default:
        if (dns_type_has_one_name(record.type)) {
            record.target = dns_name_decode(in);
            return;
        }
        // The bytes of a type that is not decoded must still be passed over, or the next record
        // would be read from the middle of this one.
        in.take(length);
    }
    record.has_data = length != 0;
}

dns_records decode_section(cursor& in, dns_source section, u16 count)
{
    dns_records records;
    // The count is only the header's claim and reserves no memory. If it says 3 and the second
    // record is damaged, one record is returned.
    while (records.size() < count) {
        dns_rr record;
        record.source = section;
        record.name = dns_name_decode(in);
        record.type = in.take16();
        record.rclass = in.take16();
        // A question ends after its class; it has neither ttl nor data on the wire.
        if (section != dns_source::question) {
            // A ttl with its top bit set counts as 0 (RFC 2181); no server can make a record last for ever.
            record.ttl = std::max(static_cast<i32>(in.take32()), 0);
            decode_data(in, record);
        }
        if (in.failed)
            break;
        records.push_back(std::move(record));
    }
    return records;
}

void append16(std::vector<u8>& message, u16 value)
{
    message.resize(message.size() + 2);
    pc_put_be16(message, message.size() - 2, value);
}

bool append_name(std::vector<u8>& message, std::string_view name)
{
    const size_t start = message.size();
    for (std::string_view rest = name == "." ? "" : name; !rest.empty();) {
        const Bytes label = as_bytes(rest.substr(0, rest.find('.')));
        // An empty label, as in "a..b", would be written as a zero byte and end the name early.
        if (label.empty() || label.size() > LONGEST_LABEL)
            return false;
        message.push_back(static_cast<u8>(label.size()));
        message.insert(message.end(), label.begin(), label.end());
        // The dot goes with its label, and the minimum covers a name without a final one. "a.bc"
        // and "a.bc." both give 1 a 2 b c 0.
        rest.remove_prefix(std::min(label.size() + 1, rest.size()));
    }
    message.push_back(0);
    return message.size() - start <= LONGEST_NAME;
}

}  // namespace

std::optional<std::vector<u8>> dns_query_build(u16 id, const dns_rr& question)
{
    std::vector<u8> message;
    append16(message, id);
    append16(message, FLAG_RD);
    append16(message, 1);  // one question, and no records
    // Six bytes are written so far; growing to 12 fills the other three counts with zeros.
    message.resize(DNS_HEADER_SIZE);
    if (!append_name(message, question.name))
        return std::nullopt;
    append16(message, question.type);
    append16(message, question.rclass);
    return message;
}

dns_msg dns_msg_decode(Bytes message)
{
    cursor in{message};
    dns_msg msg;
    msg.id = in.take16();
    // For example, 0x8583 is a reply with aa, rd and ra set, opcode 0 and rcode 3, a name error.
    const u16 flags = in.take16();
    msg.qr = flags & FLAG_QR;
    msg.opcode = flags >> OPCODE_SHIFT & CODE_MASK;
    msg.aa = flags & FLAG_AA;
    msg.tc = flags & FLAG_TC;
    msg.rd = flags & FLAG_RD;
    msg.ra = flags & FLAG_RA;
    msg.rcode = flags & CODE_MASK;
    // The counts are kept as the header states them and can exceed the number of records decoded
    // below.
    msg.qdcount = in.take16();
    msg.ancount = in.take16();
    msg.nscount = in.take16();
    msg.arcount = in.take16();

    msg.questions = decode_section(in, dns_source::question, msg.qdcount);
    msg.answers = decode_section(in, dns_source::answer, msg.ancount);
    msg.authority = decode_section(in, dns_source::authority, msg.nscount);
    msg.additional = decode_section(in, dns_source::additional, msg.arcount);
    return msg;
}

}  // namespace zav

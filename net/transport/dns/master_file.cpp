/*
 * Converts records to lines of text and back. For reading, dns_file_parse_rr gets one joined line,
 * splits it into words and lets the helpers take them from the front in the order owner, ttl,
 * class, type, data. The context carries the origin and the last owner from call to call, so a
 * file's lines must be parsed in order with the same context. For writing, dns_rr_text puts out
 * the same order, with the data from data_fields. What parse_data reads and what data_fields lists
 * must therefore change together.
 */
#include "net/transport/dns/master_file.h"

#include <algorithm>
#include <utility>

#include "kernel/text.h"
#include "net/inet/address.h"
#include "net/transport/dns/settings.h"

namespace zav {

namespace {

constexpr size_t LONGEST_LINE = 255;
constexpr const char* DEFAULT_ORIGIN = "localdomain.";

// The index is the type's number, so the order is fixed and the empty first entry holds the place
// of 0.
constexpr std::array TYPE_NAMES{"",   "A",    "NS",  "MD",  "MF",    "CNAME", "SOA", "MB", "MG",
                                "MR", "NULL", "WKS", "PTR", "HINFO", "MINFO", "MX",  "TXT"};

using Fields = std::span<const std::string>;

// Empty when there are no more.
std::string take(Fields& fields)
{
    if (fields.empty())
        return {};
    // The exchange moves the span past its first word and hands back the old span, whose front is
    // that word.
    return std::exchange(fields, fields.subspan(1)).front();
}

// The next line that is neither empty nor a comment, cut at its ';'.
std::optional<std::string> read_meaningful_line(File& file)
{
    while (std::optional<std::string> line = file.read_line()) {
        // Only the first character is tested. An indented comment such as "  ; note" comes back as
        // blanks and later gives an entry without data.
        if (!line->empty() && line->front() != '#' && line->front() != ';')
            return line->substr(0, line->find(';'));
    }
    return std::nullopt;
}

std::string absolute_owner(const std::string& name, const std::string& origin)
{
    const std::string& suffix = dns_settings.suffix;
    // "@" stands for the origin; with no origin set it is the default suffix, and DEFAULT_ORIGIN
    // if that is empty too.
    if (name == "@")
        return !origin.empty() ? origin : !suffix.empty() ? suffix : DEFAULT_ORIGIN;
    if (name.ends_with('.'))
        return name;
    return name + '.' + (suffix.empty() ? "" : origin);
}

i32 take_ttl(Fields& fields)
{
    // The ttl may be left out, so its first character decides: "3600 IN A" gives up 3600, while
    // "IN A" is left whole. The brackets around a numeric class or type keep it from being taken
    // for a ttl.
    const bool present = !fields.empty() && (txt_is_digit(fields[0][0]) || fields[0][0] == '-');
    return present ? txt_decimal(take(fields)) : DNS_TTL_NONE;
}

u16 take_class(Fields& fields)
{
    if (fields.empty())
        return 0;
    if (fields[0].starts_with('<'))
        return static_cast<u16>(txt_decimal(take(fields).substr(1)));
    if (txt_equal_nocase(fields[0], "IN"))
        take(fields);
    // A word that is not a class stays in place for the type, and the class is then taken to be
    // IN.
    return DNS_CLASS_IN;
}

u16 type_from_text(std::string_view text)
{
    if (text.starts_with('{'))
        return static_cast<u16>(txt_decimal(text.substr(1)));
    // The search starts behind the empty name of entry 0, so a missing type word gives DNS_UNKNOWN
    // and not 0.
    for (size_t type = DNS_A; type < TYPE_NAMES.size(); ++type) {
        if (txt_equal_nocase(text, TYPE_NAMES[type]))
            return static_cast<u16>(type);
    }
    return DNS_UNKNOWN;
}

// False if the data is missing, or of a type that is not kept.
bool parse_data(dns_rr& record, Fields fields)
{
    switch (record.type) {
    case DNS_A:
        if (fields.empty())
            return false;
        record.address = addr_from_text(fields[0]);
        return true;
    case DNS_SOA:
    case DNS_HINFO:
        record.target = take(fields);
        record.second = take(fields);
        for (u32& number : record.soa)
            number = static_cast<u32>(txt_decimal(take(fields)));
        // The words are taken in order, so a missing first text leaves the second empty as well
        // and one test covers both.
        return !record.second.empty();
    case DNS_MX:
        record.preference = static_cast<u16>(txt_decimal(take(fields)));
        record.target = take(fields);
        return !record.target.empty();
    default:
        if (dns_type_has_one_name(record.type))
            record.target = take(fields);
        return !record.target.empty();
    }
}

std::vector<std::string> data_fields(const dns_rr& record)
{
    if (!record.has_data)
        return {};
    switch (record.type) {
    case DNS_A:
        return {addr_to_text(record.address)};
    case DNS_SOA: {
        std::vector<std::string> fields{record.target, record.second};
        for (const u32 number : record.soa)
            fields.push_back(std::to_string(number));
        return fields;
    }
    case DNS_HINFO:
        return {record.target, record.second};
    case DNS_MX:
        return {std::to_string(record.preference), record.target};
    default:
        return dns_type_has_one_name(record.type) ? std::vector{record.target} : std::vector<std::string>{};
    }
}

bool is_control(char c)
{
    // Where char is signed, a byte such as 0xE9 would be negative and count as a control character
    // without the cast.
    return static_cast<u8>(c) < ' ' || c == '\x7f';
}

bool is_one_field(const std::string& text)
{
    // These are the characters that would split the field, start a comment or open a group when
    // the line is read back. Tabs and line ends are caught as control characters.
    return !text.empty() && text.find_first_of(" ;()") == std::string::npos && std::ranges::none_of(text, is_control);
}

}  // namespace

std::optional<std::string> dns_file_record_read(File& file)
{
    std::optional<std::string> text = read_meaningful_line(file);
    if (!text || text->find('(') == std::string::npos)
        return text;
    // Each line has lost its comment before it is searched, so a ')' behind a ';' does not close
    // the group. "x SOA a b (1 ; serial" followed by "2 3 4 5)" becomes one line with the numbers
    // 1 to 5. If the file ends first, the unfinished group is dropped.
    for (bool closed = text->find(')') != std::string::npos; !closed;) {
        const std::optional<std::string> more = read_meaningful_line(file);
        if (!more)
            return std::nullopt;
        *text += ' ' + *more;
        closed = more->find(')') != std::string::npos;
    }
    // Blanks take the place of the parentheses, so that "b(1" still splits into two words.
    std::ranges::replace(*text, '(', ' ');
    std::ranges::replace(*text, ')', ' ');
    return text;
}

std::optional<dns_file_entry> dns_file_parse_rr(File& file, dns_file_context& context)
{
    const std::optional<std::string> line = dns_file_record_read(file);
    if (!line)
        return std::nullopt;
    const std::vector<std::string> words = txt_split(*line, " \t\r\n");
    Fields fields = words;
    dns_file_entry entry;
    // A line that begins with a blank names no owner and belongs to the last one read. Testing the
    // words first also ensures that the line has a front.
    if (!fields.empty() && !txt_is_blank(line->front())) {
        const std::string first = take(fields);
        if (txt_equal_nocase(first, "$origin")) {
            context.origin = take(fields);
            entry.rawtext = *line;
            return entry;
        }
        context.owner = absolute_owner(first, context.origin);
    }

    dns_rr& record = entry.record;
    record.source = dns_source::file;
    record.name = context.owner;
    record.ttl = take_ttl(fields);
    record.rclass = take_class(fields);
    record.type = type_from_text(take(fields));
    // A record read before any owner was named is marked as having no data, even if its data was
    // understood.
    record.has_data = parse_data(record, fields) && !record.name.empty();
    return entry;
}

bool dns_file_can_hold(const dns_rr& record)
{
    // A name with '#' in front would be read as a comment, and one with '$' could pass for an
    // $origin line.
    return record.type != DNS_UNKNOWN && record.has_data && is_one_field(record.name) &&
           !record.name.starts_with('#') && !record.name.starts_with('$') &&
           std::ranges::all_of(data_fields(record), is_one_field) && dns_rr_text(record).size() <= LONGEST_LINE;
}

bool dns_file_write_rr(File& file, const dns_rr& record)
{
    return file.write(dns_rr_text(record));
}

std::string dns_rr_text(const dns_rr& record)
{
    std::string line = dns_printable(record.name);
    // A ttl of DNS_TTL_NONE is left out, as take_ttl returns that value when it finds none. A
    // record without data ends after its type, for example "host.", 600, IN and A with tabs
    // between.
    if (record.ttl != DNS_TTL_NONE)
        line += txt_printf("\t%d", record.ttl);
    line += record.rclass == DNS_CLASS_IN ? "\tIN" : txt_printf("\t<%u>", record.rclass);
    line += '\t' + dns_type_name(record.type);
    for (const std::string& field : data_fields(record))
        line += '\t' + dns_printable(field);
    return line + '\n';
}

std::string dns_printable(std::string_view text)
{
    std::string shown(text);
    // One character replaces one, so the length stays and a text that comes back unchanged held no
    // control characters.
    std::ranges::replace_if(shown, is_control, '?');
    return shown;
}

std::string dns_type_name(u16 type)
{
    // A type beyond the table is written as {99}, the form that type_from_text reads back.
    return type < TYPE_NAMES.size() ? TYPE_NAMES[type] : txt_printf("{%u}", type);
}

}  // namespace zav

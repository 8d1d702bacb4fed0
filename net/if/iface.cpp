/*
 * Keeps the list of network interfaces and fills in the parts of a record that do not depend on
 * the driver. if_init has to run before the two built-in pointers are used. if_attach gives a
 * record its identity, if_set_encap copies an encapsulation's functions into its slots, and
 * if_detach takes it apart again. Encapsulations and parameters are both looked up by
 * abbreviation, where the first matching row of a table wins.
 */
#include "net/if/iface.h"

#include <bit>

#include "kernel/text.h"

namespace zav {

List<iface> if_list;
iface* if_loopback = nullptr;
iface* if_encap = nullptr;

namespace {

struct named_param {
    if_param number;
    const char* name;
};

// The order decides what an abbreviation means.
constexpr named_param if_params[] = {
    {if_param::data, "Data"},
    {if_param::tx_delay, "TxDelay"},
    {if_param::persist, "Persist"},
    {if_param::slot_time, "SlotTime"},
    {if_param::tx_tail, "TxTail"},
    {if_param::full_duplex, "FullDup"},
    {if_param::hardware, "Hardware"},
    {if_param::tx_mute, "TxMute"},
    {if_param::dtr, "DTR"},
    {if_param::rts, "RTS"},
    {if_param::speed, "Speed"},
    {if_param::end_delay, "EndDelay"},
    {if_param::group, "Group"},
    {if_param::idle, "Idle"},
    {if_param::min, "Min"},
    {if_param::max_key, "MaxKey"},
    {if_param::wait, "Wait"},
    {if_param::parity, "Parity"},
    {if_param::down, "Down"},
    {if_param::up, "Up"},
    {if_param::blind, "Blind"},
    {if_param::kiss_return, "Return"},
    {if_param::kiss_return2, "Return2"},
};

iface* attach_built_in(const char* name, u32 address)
{
    iface& ifp = if_attach(name, address, UINT16_MAX);
    // An all-ones mask makes the interface's network a single address.
    ifp.broadcast = ifp.netmask = UINT32_MAX;
    ifp.encap = &encap_types.front();
    return &ifp;
}

}  // namespace

void if_init(if_send_fn tunnel_send)
{
    constexpr u32 loopback_address = 0x7F000001;
    if_encap = attach_built_in("encap", 0);
    if_encap->send = tunnel_send;
    // New interfaces go to the head of the list, so loopback ends up in front of encap.
    if_loopback = attach_built_in("loopback", loopback_address);
}

iface& if_attach(std::string name, u32 address, u16 mtu)
{
    static u32 last_serial = 0;
    const NoSwitch name_stays_free;
    iface& ifp = if_list.push_front(mem_new_wait<iface>());
    // Counts before it assigns, so the first interface gets 1, and 0 is left to mean "no
    // interface" in the input queue.
    ifp.serial = ++last_serial;
    ifp.name = std::move(name);
    ifp.address = address;
    ifp.mtu = mtu;
    return ifp;
}

bool if_detach(iface& ifp)
{
    if (&ifp == if_loopback || &ifp == if_encap)
        return false;
    const NoSwitch undisturbed;
    // The hooks run while the record is still whole. Then the driver stops, then its processes
    // end, and the record goes last, because each earlier step may still use it.
    for (const auto forget : if_detach_hooks)
        forget(ifp);
    if (ifp.stop)
        ifp.stop(ifp);
    ifp.receiver.reset();
    ifp.transmitter.reset();
    if_list.erase(ifp);
    return true;
}

void if_detach_all()
{
    // if_detach erases the very interface that the loop has reached, so the loop goes over
    // surviving() and holds a Handle. The built-in ones are refused and remain.
    for (const Handle<iface>& ifp : if_list.surviving())
        if_detach(*ifp);
}

iface* if_find_by_name(std::string_view name)
{
    return if_list.find_if([name](const iface& ifp) { return ifp.name == name; });
}

iface* if_by_addr(u32 address)
{
    return if_list.find_if([address](const iface& ifp) { return ifp.address == address; });
}

unsigned if_mask_bits(u32 netmask)
{
    // Counts the leading ones: 0xFFFFFF00 gives 24. A mask with a gap counts up to the gap, so
    // 0xFF00FF00 gives 8.
    return std::countl_one(netmask);
}

std::string if_name_suffix(const iface& ifp, std::string_view suffix)
{
    return ifp.name + std::string(suffix);
}

bool if_set_encap(iface& ifp, std::string_view name)
{
    for (const encap_type& row : encap_types) {
        // The operator's text may be the beginning of a row's name. If no row matches, the
        // interface keeps the encapsulation it had.
        if (!txt_starts_nocase(row.name, name))
            continue;
        ifp.encap = &row;
        ifp.send = row.send;
        ifp.output = row.output;
        ifp.type = row.type;
        // The operator can give an encapsulation to an interface that has no device to send its frames.
        if (row.output && !ifp.raw)
            ifp.raw = if_discard;
        return true;
    }
    return false;
}

bool if_discard(iface&, Packet)
{
    // Reports success, so the layers above do not take the discarded frame for a failure.
    return true;
}

void if_count_sent(iface& ifp)
{
    ++ifp.frames_sent;
    ifp.last_sent = pc_clock_secs();
}

std::optional<if_param> if_param_by_name(std::string_view text)
{
    // A number is taken as it is, whether or not the table has a name for it, which is how a
    // driver's private parameters are reached.
    if (!text.empty() && txt_is_digit(text.front()))
        return static_cast<if_param>(txt_decimal(text));
    for (const named_param& row : if_params) {
        // "d" means Data, since that row comes before DTR and Down; "dt" is enough for DTR.
        if (txt_starts_nocase(row.name, text))
            return row.number;
    }
    return std::nullopt;
}

const char* if_param_name(if_param parameter)
{
    for (const named_param& row : if_params) {
        if (row.number == parameter)
            return row.name;
    }
    return nullptr;
}

}  // namespace zav

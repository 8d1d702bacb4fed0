// What the operator can set about the mailbox with the `mbox` command. Texts are empty until they are set.
// Jumpstart is among the AX.25 settings, since the link layer acts on it.
#pragma once

#include <string>

#include "platform/types.h"

namespace zav {

struct mbx_config {
    bool attend = true;
    bool expert = true;  // new sessions get the short prompt
    bool nrid = false;   // the prompt begins with mbx_node_prompt
    bool secure = false;
    bool trace = false;
    u16 maxmsg = 200;
    u16 tiptimeout = 180;  // seconds
    std::string motd;      // ends in a newline
    std::string alternate_operator;
    std::string password;

    // What forwarded messages say about this station.
    std::string fwdinfo;
    std::string haddress;
    std::string qth;
    std::string zipcode;
    bool smtptoo = false;
    i16 utc = 0;  // hours by which local time is ahead
};

inline mbx_config mbx_settings;

// The first callsign that the station was given, and "} ".
inline std::string mbx_node_prompt;

}  // namespace zav

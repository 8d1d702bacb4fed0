// The header lines of a message (RFC 822): their kinds, the addresses in them, and the date.
// These are operations on text alone.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace zav {

enum mail_header {
    MAIL_NO_HEADER = -1,
    MAIL_APPROVED,
    MAIL_FROM,
    MAIL_TO,
    MAIL_DATE,
    MAIL_MESSAGE_ID,
    MAIL_SUBJECT,
    MAIL_RECEIVED,
    MAIL_SENDER,
    MAIL_REPLY_TO,
    MAIL_STATUS,
    MAIL_BBS_TYPE,
    MAIL_FORWARDED_TO,
    MAIL_CC,
    MAIL_RECEIPT_TO,
    MAIL_APPARENTLY_TO,
    MAIL_ERRORS_TO,
    MAIL_ORGANIZATION,
    MAIL_OTHER_HEADER = 18,
};

inline constexpr std::array mail_header_names = {
    "Approved: ",
    "From: ",
    "To: ",
    "Date: ",
    "Message-Id: ",
    "Subject: ",
    "Received: ",
    "Sender: ",
    "Reply-To: ",
    "Status: ",
    "X-BBS-Msg-Type: ",
    "X-Forwarded-To: ",
    "Cc: ",
    "Return-Receipt-To: ",
    "Apparently-To: ",
    "Errors-To: ",
    "Organization: ",
};

mail_header mail_header_type(std::string_view line);

// These two give a view into `text`. What stands between the first '<' and the next '>':
std::optional<std::string_view> mail_addr_angle(std::string_view text);
// The first address of a header line, or of `bare` text that has no header name in front.
std::optional<std::string_view> mail_addr_header(std::string_view text, bool bare = false);

// Local time, with a newline: "Sat, 05 Dec 2026 16:13:51 +0100".
std::string mail_date(i64 when = pc_calendar_now());

}  // namespace zav

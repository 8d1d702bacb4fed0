#include "ax25/status.h"

#include <cinttypes>

#include "kernel/text.h"

namespace zav {

namespace {

std::string remaining(const timer& t)
{
    return timer_running(t) ? std::to_string(timer_read(t)) : "stop";
}

}  // namespace

std::string ax25_cb_print(const axcb& link)
{
    std::string text = "    &AXB Remote   RB V(S) V(R) Unack P Retry State\n";
    text +=
        txt_printf("%8x %-9s%c%c %4u %4u %02u/%02u %u %02u/%02u %s\n", link.id(), ax25_call_format(link.remote).c_str(),
                   link.rejsent ? 'R' : ' ', link.remotebusy ? 'B' : ' ', link.vs, link.vr, link.unack, link.maxframe,
                   link.proto, link.retries, link.maxretry, lapb_state_name(link.state));
    text += txt_printf("srtt = %" PRId64 " mdev = %" PRId64 " ", link.rtt.srtt, link.rtt.mdev);
    text += txt_printf("T1: %s/%" PRId64 " ms; ", remaining(link.t1).c_str(), timer_duration(link.t1));
    text += txt_printf("T3: %s/%" PRId64 " ms; ", remaining(link.t3).c_str(), timer_duration(link.t3));
    text += txt_printf("T4: %s/%" PRId64 " sec\n", remaining(link.t4).c_str(), timer_duration(link.t4) / 1000);
    return text;
}

}  // namespace zav

// The round-trip estimator that TCP, AX.25, ping and the resolver share (Jacobson, 1988).
// Times are in milliseconds.
#pragma once

#include "platform/types.h"

namespace zav {

struct rtt_estimate {
    i64 srtt = 0;
    i64 mdev = 0;
};

// The mean moves an eighth of the way to the sample, and the deviation a quarter of the way to the error.
constexpr void rtt_update(rtt_estimate& estimate, i64 sample)
{
    const i64 error = sample > estimate.srtt ? sample - estimate.srtt : estimate.srtt - sample;
    estimate.srtt = (7 * estimate.srtt + sample + 4) / 8;
    estimate.mdev = (3 * estimate.mdev + error + 2) / 4;
}

}  // namespace zav

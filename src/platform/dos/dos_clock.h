#pragma once
#include <cstdint>
#include <functional>

namespace platform {

// The date and time as DOS reports them (functions 2Ah and 2Ch).
struct DateTime {
    uint16_t year = 1980;
    uint8_t month = 1, day = 1, day_of_week = 2;  // 0 = Sunday
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

using Clock = std::function<DateTime()>;

// The host's local time.
DateTime HostLocalTime();

}  // namespace platform

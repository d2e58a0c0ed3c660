#include "platform/dos/dos_clock.h"

#include <ctime>

namespace platform {

DateTime HostLocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm t{};
    localtime_r(&now.tv_sec, &t);
    DateTime d;
    d.year = uint16_t(t.tm_year + 1900);
    d.month = uint8_t(t.tm_mon + 1);
    d.day = uint8_t(t.tm_mday);
    d.day_of_week = uint8_t(t.tm_wday);
    d.hour = uint8_t(t.tm_hour);
    d.minute = uint8_t(t.tm_min);
    d.second = uint8_t(t.tm_sec);
    d.hundredths = uint8_t(now.tv_nsec / 10000000);
    return d;
}

}  // namespace platform

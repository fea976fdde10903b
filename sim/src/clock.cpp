/*
 * Converts between DateTime calendar fields, a count of seconds and std::tm using std::chrono
 * civil-date arithmetic. Seconds count from 1970-01-01 with no time zone applied. LocalNowSeconds
 * puts local wall-clock time on that same scale, so a clock offset is a plain difference of two
 * counts. IsValid bounds a DateTime to 1970-2069, the span FullYear maps two-digit years into.
 */
#include "clock.h"

#include <chrono>

namespace anynet_sim::detail {

namespace {

std::chrono::year_month_day Date(const DateTime& t) {
  return {std::chrono::year{t.year}, std::chrono::month{static_cast<unsigned>(t.month)},
          std::chrono::day{static_cast<unsigned>(t.day)}};
}

std::chrono::sys_days DayOf(const DateTime& t) {
  return Date(t);
}

}  // namespace

bool IsValid(const DateTime& t) {
  // Month and day hold one byte, so their ranges come first.
  return t.year >= 1970 && t.year <= 2069 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= 31 && Date(t).ok() && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
         t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

int64_t ToSeconds(const DateTime& t) {
  using namespace std::chrono;
  // No time zone is applied: 1970-01-02 00:00:01 gives 86400 + 1 = 86401.
  return (DayOf(t) + hours{t.hour} + minutes{t.minute} + seconds{t.second})
      .time_since_epoch()
      .count();
}

DateTime FromSeconds(int64_t s) {
  using namespace std::chrono;
  const sys_seconds at{seconds{s}};
  // floor rather than a cast, so a negative count lands on the day before with a non-negative time
  // of day.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  DateTime t;
  t.year = static_cast<int>(date.year());
  t.month = static_cast<int>(static_cast<unsigned>(date.month()));
  t.day = static_cast<int>(static_cast<unsigned>(date.day()));
  t.hour = static_cast<int>(time.hours().count());
  t.minute = static_cast<int>(time.minutes().count());
  t.second = static_cast<int>(time.seconds().count());
  // c_encoding counts Sunday as 0: 86401 falls on 1970-01-02, a Friday, so 5.
  t.weekday = static_cast<int>(weekday{day}.c_encoding());
  return t;
}

int64_t LocalNowSeconds() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The local fields are re-encoded as if they were UTC, which keeps the result comparable with
  // ToSeconds of a controller time.
  return ToSeconds(FromTm(local));
}

int FullYear(unsigned twoDigit) {
  // For example 69 gives 2069 and 70 gives 1970.
  return twoDigit >= 70 ? 1900 + static_cast<int>(twoDigit) : 2000 + static_cast<int>(twoDigit);
}

std::tm ToTm(const DateTime& t) {
  std::tm out{};
  out.tm_year = t.year - 1900;
  out.tm_mon = t.month - 1;
  out.tm_mday = t.day;
  out.tm_hour = t.hour;
  out.tm_min = t.minute;
  out.tm_sec = t.second;
  out.tm_wday = t.weekday;
  const std::chrono::sys_days newYear = std::chrono::year{t.year} / std::chrono::January / 1;
  out.tm_yday = static_cast<int>((DayOf(t) - newYear).count());
  // -1 leaves daylight saving for mktime to determine.
  out.tm_isdst = -1;
  return out;
}

// tm_wday and tm_yday are not read, so the weekday is not filled in here.
DateTime FromTm(const std::tm& in) {
  DateTime t;
  t.year = in.tm_year + 1900;
  t.month = in.tm_mon + 1;
  t.day = in.tm_mday;
  t.hour = in.tm_hour;
  t.minute = in.tm_min;
  t.second = in.tm_sec;
  return t;
}

}  // namespace anynet_sim::detail

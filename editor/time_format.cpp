/*
 * Splits seconds into days, hours, minutes and seconds and leaves out leading zero parts.
 */
#include "editor/time_format.h"

#include <cstdio>
#include <cstring>

const std::string& FormatTime(int seconds) {
  static std::string buffer;
  const int days = seconds / 86400;
  const int hours = (seconds / 3600) % 24;
  const int minutes = (seconds / 60) % 60;
  const int rest = seconds % 60;
  char dayPart[16], hourPart[16], minuteSecondPart[32];
  std::snprintf(dayPart, sizeof dayPart, "%d ", days);
  std::snprintf(hourPart, sizeof hourPart, "%02d:", hours);
  std::snprintf(minuteSecondPart, sizeof minuteSecondPart, "%02d:%02d", minutes, rest);
  buffer.clear();
  // Hours stay once there are days, even when zero: 86400 gives "1 00:00:00", while 3599 gives
  // "59:59".
  if (std::strcmp(dayPart, "0 ") != 0) {
    buffer += dayPart;
    buffer += hourPart;
  } else if (std::strcmp(hourPart, "00:") != 0) {
    buffer += hourPart;
  }
  buffer += minuteSecondPart;
  return buffer;
}

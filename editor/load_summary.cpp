/*
 * Joins the display name, duration and both rates of a work file into one line; a duration of 125
 * shows as 02:05.
 */
#include "editor/load_summary.h"

#include "editor/time_format.h"
#include "engine/mpeg_work_file.h"

std::string LoadSummaryText(const CMpegWorkFile& work) {
  std::string summary = work.m_displayName;
  summary += " | ";
  summary += FormatTime(static_cast<int>(work.m_duration));
  summary += " | ";
  summary += std::to_string(static_cast<int32_t>(work.m_bitrate));
  summary += "bps | ";
  summary += std::to_string(static_cast<int32_t>(work.m_sampleRate));
  summary += "bit | #";
  return summary;
}

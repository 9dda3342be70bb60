// The status-bar summary of a loaded file.
// Does not raise.
#pragma once

#include <string>

class CMpegWorkFile;

// "name | time | rate bps | rate bit | #".
std::string LoadSummaryText(const CMpegWorkFile& work);

// Play: the prepared selection goes to a new range file and an external player is started on it.
#pragma once

class EditSession;

// The player of the settings, or the desktop's program for the range file's type; a failure is
// said through the error report.
void PlaySelection(EditSession& session);

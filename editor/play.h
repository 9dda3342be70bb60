// Play: the prepared selection goes to a new range file and an external player is started on it.
#pragma once

#include "framework/failure.h"

class EditSession;

// The player of the settings, or the desktop's program for the range file's type: the outcome
// says why nothing plays, worded as the user is told it. Raises CFileException on read and write
// errors midway.
Outcome PlaySelection(EditSession& session);

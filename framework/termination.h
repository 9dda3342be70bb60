// The run's termination flag.
// Nothing here raises.
#pragma once

// A termination signal asked this run to stop. Only sets a flag (safe in a signal handler): from
// then on opens, reads, writes, seeks and renames fail with the reason, so whatever was being
// made is abandoned by its own failure path. The sweep's removes never ask: they still work.
void NoteTerminationSignal(int signalNumber);
int TerminationSignal();  // the signal noted, or 0

// Ends the event loop on SIGTERM, SIGINT and SIGHUP, so a program told to stop (logout, kill,
// Ctrl+C in its terminal) still runs its shutdown and sweeps its working files; and serves every
// other routed signal (a lease break on a file the data reads) from the event loop.
#pragma once

// Call once, after the QApplication exists.
void QuitOnTerminationSignals();

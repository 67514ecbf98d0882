#pragma once
// The storage-error marker: an empty file ".errorled" beside the program file, which the
// recording server's watcher takes as the signal to light its error LED.

// Creates the marker when it does not exist yet. A failure is logged ("cannot create
// tolverrorled file", level Error) and otherwise ignored. Any thread.
void CreateErrorLedMarker();

// No client holds the server's threads, or the printer, for ever.
//
// PAPPL 1.3.1 reads from its clients' connections without a timeout once a
// request's body has begun: a client that stops sending without closing
// held a thread and a socket for ever (an IPP request cut in its
// attributes), and, while its job's document arrived, the job with them.
// For a PWG or Apple raster stream (printed as it arrives, the printer
// taken for the whole stream) that meant the printer: every later job
// waited, Cancel-Job answered but the job stayed processing, and SIGTERM
// did not stop the server, which waits for every active job; a spooled
// upload that never ended kept its job active, so SIGTERM did not stop the
// server either.
//
// The application stands in front of two of the framework's exported
// functions, with one client timeout (30 s unless `-o
// client-timeout=SECONDS` says otherwise):
//  - the one that accepts a connection, to give every connection that
//    timeout: a read or a write that waits that long for the client fails,
//    and the connection is closed;
//  - the one that receives a job's document (Print-Job and Send-Document
//    both pass through it, a raster stream's printing included), to give
//    the connection a short read timeout whose callback gives up on the
//    document when the job is cancelled (Cancel-Job, or the server
//    stopping: within a second), or when the client has sent nothing for
//    the client timeout (the job fails, aborted by the system, with a
//    message that says so).
// Giving up shuts the connection's reading side, so that the framework's
// remaining reads (the rows a page still lacks, the flush of the rest of
// the request) end at once; its answer is still sent. A spooled document
// cut this way is never printed: its filter refuses it (UploadWasCut). Nor
// is one whose client closed the connection before the end of the
// request's body, which the framework took for the whole document (a
// third function stands in front of its hand-over to the printer).
//
// A client that keeps sending, however slowly, keeps its job: a raster
// stream holds the printer as long as it lasts (Cancel-Job ends it).
#ifndef RASTEROUT_PRINTERAPP_CLIENT_TIMEOUTS_H
#define RASTEROUT_PRINTERAPP_CLIENT_TIMEOUTS_H

#include <pappl/pappl.h>

namespace rasterout::app {

constexpr int kDefaultClientTimeout = 30;

// The longest pause, in seconds (at least 1), a client may make in the
// middle of a request or a response: its attributes, its document, or
// reading the answer. Set before the server runs.
void SetClientTimeout(int seconds);

// Whether the job's document stopped arriving before its end (the client
// fell silent or went away, or the job was cancelled while it arrived).
bool UploadWasCut(pappl_job_t* job);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_CLIENT_TIMEOUTS_H

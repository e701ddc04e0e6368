// Network work held until the app's first frame. Start-up starts requests before the frame (the artwork
// refresh, later the update check and the first loads) but must not pay for them on the UI thread before
// it: loading the TLS back end and the system certificates and starting the resolver wait here, and
// every held request goes on, in the order it was started, once the frame has been presented and the TLS
// back end, loaded on a worker after the frame, is ready.
// UI thread only. Without a hold (tests, tools) nothing waits.
#pragma once

#include <QCoroTask>

#include <chrono>

namespace zota {

// Requests from now on wait for releaseNetworkAfterFirstFrame(), or at most `limit`, so a window that is
// never painted cannot keep the network shut.
void holdNetworkUntilFirstFrame(std::chrono::milliseconds limit = std::chrono::seconds(3));
// Called when the first frame has been presented: marks it (once per process) and releases the hold.
void releaseNetworkAfterFirstFrame();
bool isNetworkHeldForFirstFrame();

// Returns at once unless the network is held.
QCoro::Task<void> awaitNetworkStart();

// How often the TLS configuration was resolved while the network was held (zero unless a request skipped
// the gate); for the start-up tests.
int tlsLoadsWhileNetworkHeld();
// How often it was resolved before the process's first frame was marked, held or not; for the start-up
// report of a whole zota_qx run (the hold's time limit may open the network before the frame).
int tlsLoadsBeforeFirstFrame();
bool isFirstFrameMarked();
void noteTlsConfigurationLoaded();

}  // namespace zota

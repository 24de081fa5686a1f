#pragma once
// One download run over the item list, as the thread entry of the download worker.
#include "download/host.h"
#include "download/run_options.h"
#include "download/run_report.h"
#include "intake/item.h"

class HttpClient;

// Runs one download run (states from run_control()) with the options fixed at its
// start, fetching with `client`, tells `host` its events and returns its report. The list must not
// gain or lose rows while the run lasts (the front end disables those commands). When an item
// folder cannot be made the host is told to end the process and the report says Aborted.
RunReport download_worker(ItemList& list, const RunOptions& options, DownloadHost& host,
                          HttpClient& client);

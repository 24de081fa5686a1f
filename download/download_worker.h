#pragma once
// One download run over the item list, as the thread entry of the download worker.
#include "download/host.h"
#include "intake/item.h"

// Runs one download run (states from run_control()) and returns 0. The list must
// not gain or lose rows while the run lasts (the host disables those commands).
int download_worker(ItemList& list, DownloadHost& host);

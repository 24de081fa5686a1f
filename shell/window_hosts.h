#pragma once
// The main window as host of the download worker: the worker's events are posted to the
// window thread without waiting (download/host.h).
#include <memory>

class DownloadHost;
class MainWindow;

std::unique_ptr<DownloadHost> make_download_host(MainWindow& window);

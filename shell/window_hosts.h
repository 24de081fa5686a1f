#pragma once
// The main window as host of the download worker and of the start-up sequence. Each call
// is carried to the window thread and returns once it has taken effect, as a synchronous
// window message would (directly when the caller is on the window thread already).
#include <memory>

class DownloadHost;
class MainWindow;
class StartupHost;

std::unique_ptr<DownloadHost> make_download_host(MainWindow& window);
std::unique_ptr<StartupHost> make_startup_host(MainWindow& window);

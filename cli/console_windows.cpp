// The Windows side of console.h.
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include "base/encoding.h"
#include "cli/console.h"

namespace {

// Kept in globals because the system calls on_console_event with nothing but the event; both must
// be set before the handler is installed.
void (*interrupt_handler)() = nullptr;
void (*close_handler)() = nullptr;

// Runs on a thread the system starts for each event.
BOOL WINAPI on_console_event(DWORD event) {
    // TRUE tells the system the event is handled, so later handlers, including the default one
    // that ends the process, do not run. FALSE passes any other event on.
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            interrupt_handler();
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            close_handler();
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void console_start() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
}

std::vector<std::string> console_arguments(int argc, char** argv) {
    int count = 0;
    // The wide command line keeps characters that the narrow argv may lose; if it cannot be split,
    // argv is used as it came.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(wide_to_utf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

void console_write(std::FILE* stream, std::string_view utf8) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        std::fwrite(utf8.data(), 1, utf8.size(), stream);
        std::fflush(stream);
        return;
    }
    // Flushed first so that text still buffered in the stream appears before this text.
    std::fflush(stream);
    std::wstring text = utf8_to_wide(utf8);
    DWORD written = 0;
    WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void console_watch_interrupts(void (*on_interrupt)(), void (*on_close)()) {
    interrupt_handler = on_interrupt;
    close_handler = on_close;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

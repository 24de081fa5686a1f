// The Windows side of shortcut_file.h: a shell link (.lnk) made through the shell's own
// link object (IShellLinkW) and saved with IPersistFile.
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/encoding.h"
#include "base/windows_errors.h"
#include "shell/shortcut_file.h"

namespace {

std::wstring wide(const char* gbk) {
    return utf8_to_wide(gbk_to_utf8(gbk));
}

// A path as Windows writes it, with backslashes (paths from Qt have forward ones).
std::wstring wide_path(const char* gbk) {
    std::wstring path = wide(gbk);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// errno for a failed call, as the POSIX side would report a file it could not write.
void set_errno_from(HRESULT result) {
    errno = errno_of_windows_error(HRESULT_CODE(result));
}

// COM for the calling thread, for as long as this object lives (the window thread has it
// already through Qt, and then this adds a reference).
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT result_;
};

// Sets the link's fields in the shell's documented order, each only when it has a value.
HRESULT fill_link(IShellLinkW* link, const ShortcutFile& f) {
    HRESULT result = link->SetPath(wide_path(f.target).c_str());
    if (SUCCEEDED(result)) result = link->SetArguments(wide(f.arguments).c_str());
    if (SUCCEEDED(result) && *f.description != '\0') {
        result = link->SetDescription(wide(f.description).c_str());
    }
    if (SUCCEEDED(result) && f.show_command != 0) result = link->SetShowCmd(f.show_command);
    if (SUCCEEDED(result) && *f.working_folder != '\0') {
        result = link->SetWorkingDirectory(wide_path(f.working_folder).c_str());
    }
    if (SUCCEEDED(result) && *f.icon_path != '\0') {
        result = link->SetIconLocation(wide_path(f.icon_path).c_str(), f.icon_index);
    }
    return result;
}

}  // namespace

bool write_shortcut_file(const ShortcutFile& f) {
    ComScope com;
    IShellLinkW* link = nullptr;
    HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkW, reinterpret_cast<void**>(&link));
    if (SUCCEEDED(result)) result = fill_link(link, f);
    IPersistFile* file = nullptr;
    if (SUCCEEDED(result)) {
        result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    }
    if (SUCCEEDED(result)) result = file->Save(wide_path(f.link_path).c_str(), TRUE);
    if (file != nullptr) file->Release();
    if (link != nullptr) link->Release();
    if (FAILED(result)) set_errno_from(result);
    return SUCCEEDED(result);
}

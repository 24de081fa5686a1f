#pragma once
// Windows only: a shell link's (.lnk) fields, read back through the shell's own link
// object, as Explorer reads them. The calling thread has COM started.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <string>

#include "base/encoding.h"

namespace test_support {

struct LinkFields {
    std::wstring path, arguments, description, folder, icon;
    int icon_index = -1;
};

// False when the file at the GBK path is no shell link.
inline bool read_shell_link(const std::string& gbk_link, LinkFields* fields) {
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    bool read =
        SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(utf8_to_wide(gbk_to_utf8(gbk_link)).c_str(), STGM_READ));
    if (read) {
        wchar_t text[MAX_PATH] = {};
        link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
        fields->path = text;
        link->GetArguments(text, MAX_PATH);
        fields->arguments = text;
        link->GetDescription(text, MAX_PATH);
        fields->description = text;
        link->GetWorkingDirectory(text, MAX_PATH);
        fields->folder = text;
        link->GetIconLocation(text, MAX_PATH, &fields->icon_index);
        fields->icon = text;
    }
    if (file != nullptr) file->Release();
    if (link != nullptr) link->Release();
    return read;
}

}  // namespace test_support

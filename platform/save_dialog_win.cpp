// The save-as dialog on Windows: the common item dialog (IFileSaveDialog) over a hidden topmost
// owner window that carries the application's icon, after declaring the process DPI-aware.
#ifdef _WIN32

#include "platform/save_dialog.h"
#include "platform/win_text.h"

// clang-format off
// GDI+ needs the COM and property declarations before it.
#include <objbase.h>
#include <objidl.h>
#include <propidl.h>
#include <shobjidl.h>
#include <gdiplus.h>
// clang-format on

#include <stdexcept>

namespace platform {

namespace {

// System DPI awareness for the whole process, so the dialog is drawn sharp. shcore.dll and the
// function exist from Windows 8.1 on; where they do not, the dialog is merely scaled. A second
// call (the awareness is already set) fails harmlessly.
void declare_dpi_awareness() {
    using SetAwareness = HRESULT(WINAPI*)(int);
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (!shcore) return;
    auto fn = reinterpret_cast<SetAwareness>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
    if (fn) fn(1);  // PROCESS_SYSTEM_DPI_AWARE; the result is of no consequence
}

// An icon made from a PNG file through GDI+; nullptr when the file cannot be loaded.
HICON load_png_icon(const std::string& png) {
    if (png.empty()) return nullptr;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return nullptr;
    HICON icon = nullptr;
    {
        std::wstring path = win::widen(png);
        Gdiplus::Bitmap bitmap(path.c_str());
        if (bitmap.GetLastStatus() != Gdiplus::Ok || bitmap.GetHICON(&icon) != Gdiplus::Ok) icon = nullptr;
    }
    Gdiplus::GdiplusShutdown(token);
    return icon;
}

void set_window_icon(HWND window, HICON icon) {
    if (!window || !icon) return;
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

// Gives the dialog window the icon as soon as it exists (its first folder change happens when it
// opens); everything else keeps the dialog's default behaviour.
class IconEvents final : public IFileDialogEvents {
  public:
    explicit IconEvents(HICON icon) : icon_(icon) {}

    IFACEMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFileDialogEvents)) {
            *out = static_cast<IFileDialogEvents*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    IFACEMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    IFACEMETHODIMP_(ULONG) Release() override {
        ULONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return n;
    }

    IFACEMETHODIMP OnFolderChange(IFileDialog* dialog) override {
        if (done_ || !icon_) return S_OK;
        win::ComRef<IOleWindow> window;
        if (SUCCEEDED(dialog->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(window.put())))) {
            HWND hwnd = nullptr;
            if (SUCCEEDED(window->GetWindow(&hwnd))) set_window_icon(hwnd, icon_);
        }
        done_ = true;
        return S_OK;
    }
    IFACEMETHODIMP OnFileOk(IFileDialog*) override { return S_OK; }
    IFACEMETHODIMP OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
    IFACEMETHODIMP OnSelectionChange(IFileDialog*) override { return S_OK; }
    IFACEMETHODIMP OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) override {
        return E_NOTIMPL;
    }
    IFACEMETHODIMP OnTypeChange(IFileDialog*) override { return S_OK; }
    IFACEMETHODIMP OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override {
        return E_NOTIMPL;
    }

  private:
    LONG refs_ = 1;
    HICON icon_;
    bool done_ = false;
};

std::runtime_error failure(const char* what, HRESULT hr) {
    return std::runtime_error(std::string(what) + "：" + win::error_text(static_cast<DWORD>(hr)));
}

}  // namespace

std::optional<std::string> show_save_dialog(const SaveDialogOptions& o) {
    declare_dpi_awareness();

    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    struct ComScope {
        bool active;
        ~ComScope() {
            if (active) CoUninitialize();
        }
    } com{SUCCEEDED(init)};

    // The owner: never shown, topmost, in the middle of the primary screen so the dialog opens
    // there, in front of the browser window.
    int cx = GetSystemMetrics(SM_CXSCREEN) / 2, cy = GetSystemMetrics(SM_CYSCREEN) / 2;
    HWND owner = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP, cx, cy, 0, 0,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!owner) throw failure("无法创建对话框窗口", HRESULT_FROM_WIN32(GetLastError()));
    SetWindowPos(owner, HWND_TOPMOST, cx, cy, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE);
    HICON icon = load_png_icon(o.icon_png);
    set_window_icon(owner, icon);
    struct OwnerScope {
        HWND owner;
        HICON icon;
        ~OwnerScope() {
            DestroyWindow(owner);
            if (icon) DestroyIcon(icon);
        }
    } owner_scope{owner, icon};

    win::ComRef<IFileSaveDialog> dialog;
    HRESULT hr = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                  reinterpret_cast<void**>(dialog.put()));
    if (FAILED(hr)) throw failure("无法创建保存对话框", hr);

    FILEOPENDIALOGOPTIONS flags = 0;
    dialog->GetOptions(&flags);
    dialog->SetOptions(flags | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                       FOS_NOREADONLYRETURN);
    std::wstring title = win::widen(o.title), name = win::widen(o.initial_name);
    std::wstring label = win::widen(o.filter_label), pattern = win::widen(o.filter_pattern);
    std::wstring extension = win::widen(o.default_extension);
    if (!extension.empty() && extension[0] == L'.') extension.erase(0, 1);
    dialog->SetTitle(title.c_str());
    dialog->SetFileName(name.c_str());
    if (!pattern.empty()) {
        COMDLG_FILTERSPEC filter{label.c_str(), pattern.c_str()};
        dialog->SetFileTypes(1, &filter);
        dialog->SetFileTypeIndex(1);
    }
    if (!extension.empty()) dialog->SetDefaultExtension(extension.c_str());

    DWORD cookie = 0;
    IconEvents* events = new IconEvents(icon);
    bool advised = SUCCEEDED(dialog->Advise(events, &cookie));
    events->Release();

    hr = dialog->Show(owner);
    if (advised) dialog->Unadvise(cookie);
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
    if (FAILED(hr)) throw failure("无法显示保存对话框", hr);

    win::ComRef<IShellItem> item;
    hr = dialog->GetResult(item.put());
    if (FAILED(hr)) throw failure("无法读取所选位置", hr);
    PWSTR chosen = nullptr;
    hr = item->GetDisplayName(SIGDN_FILESYSPATH, &chosen);
    if (FAILED(hr) || !chosen) throw failure("所选位置不是文件夹中的文件", hr);
    std::string path = win::narrow(chosen);
    CoTaskMemFree(chosen);
    return path;
}

}  // namespace platform

#endif  // _WIN32

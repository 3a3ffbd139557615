// Explorer's save dialog (IFileSaveDialog), called directly: Qt's file dialog
// would write its folders and history into the registry
// (HKCU\Software\QtProject) when it goes, and this program keeps no state.
#include "SaveDialog.h"

#include "TextForms.h"

#include <QDir>
#include <QWidget>

#include <windows.h>

#include <shobjidl.h>

#include <stdexcept>
#include <string>

namespace {

// One COM interface, released on every way out.
template <class TInterface>
class TComRef {
public:
  TComRef() = default;
  TComRef(const TComRef&) = delete;
  TComRef& operator=(const TComRef&) = delete;
  ~TComRef()
  {
    if (Ref)
      Ref->Release();
  }
  TInterface* operator->() const { return Ref; }
  TInterface* Get() const { return Ref; }
  TInterface** Out() { return &Ref; }
  void** OutVoid() { return reinterpret_cast<void**>(&Ref); }

private:
  TInterface* Ref = nullptr;
};

// COM for this thread for the dialog's time: Qt's Windows platform has the UI
// thread in a single-threaded apartment already, and this adds one reference.
class TComScope {
public:
  TComScope() : Result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;
  ~TComScope()
  {
    if (SUCCEEDED(Result))
      CoUninitialize();
  }
  const HRESULT Result;
};

void Check(HRESULT Result)
{
  if (FAILED(Result))
    throw std::runtime_error(
        Utf8Bytes(QStringLiteral("La boîte d'enregistrement de Windows ne s'ouvre pas (erreur 0x%1).")
                      .arg(static_cast<unsigned long>(Result), 8, 16, QLatin1Char('0'))));
}

std::wstring Wide(const QString& Text) { return Text.toStdWString(); }

} // namespace

QString ShowSaveDialog(QWidget* Owner, const TSaveDialogSetup& Setup)
{
  const TComScope Com;
  Check(Com.Result == RPC_E_CHANGED_MODE ? Com.Result : S_OK);
  TComRef<IFileSaveDialog> Dialog;
  Check(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog, Dialog.OutVoid()));
  // The name as chosen: no overwrite question, no extension added, and a
  // file that cannot be written is the save's error to tell. Nothing goes
  // into Windows' recent items.
  FILEOPENDIALOGOPTIONS Options = 0;
  Check(Dialog->GetOptions(&Options));
  Options &= ~static_cast<FILEOPENDIALOGOPTIONS>(FOS_OVERWRITEPROMPT | FOS_NOREADONLYRETURN);
  Options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_DONTADDTORECENT;
  Check(Dialog->SetOptions(Options));
  const std::wstring FilterName = Wide(Setup.FilterName);
  const std::wstring FilterPattern = Wide(Setup.FilterPattern);
  const COMDLG_FILTERSPEC Types[] = {{FilterName.c_str(), FilterPattern.c_str()}};
  Check(Dialog->SetFileTypes(1, Types));
  // The folder itself, not a default that Windows' memory of the last folder
  // would override. A folder that has gone since leaves Explorer's choice.
  TComRef<IShellItem> Folder;
  if (SUCCEEDED(SHCreateItemFromParsingName(Wide(QDir::toNativeSeparators(Setup.Folder)).c_str(), nullptr,
                                            IID_IShellItem, Folder.OutVoid())))
    Check(Dialog->SetFolder(Folder.Get()));
  if (!Setup.Name.isEmpty())
    Check(Dialog->SetFileName(Wide(Setup.Name).c_str()));

  const HWND OwnerWindow = Owner ? reinterpret_cast<HWND>(Owner->window()->winId()) : nullptr;
  const HRESULT Shown = Dialog->Show(OwnerWindow);
  if (Shown == HRESULT_FROM_WIN32(ERROR_CANCELLED))
    return {};
  Check(Shown);
  TComRef<IShellItem> Chosen;
  Check(Dialog->GetResult(Chosen.Out()));
  PWSTR Path = nullptr;
  Check(Chosen->GetDisplayName(SIGDN_FILESYSPATH, &Path));
  const QString FileName = QString::fromWCharArray(Path);
  CoTaskMemFree(Path);
  return FileName;
}

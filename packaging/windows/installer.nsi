; The Windows installer: a per-user install (no administrator rights) into
; %LOCALAPPDATA%\Programs\Quillfast, Start-menu and desktop shortcuts named 公文一键排版, and an
; uninstaller registered under Apps (HKCU). The uninstaller asks whether the user's data goes too
; (default: it stays); silently, `uninstall.exe /S /REMOVEDATA` removes it. Built by scripts/package:
;   makensis -DVERSION=1.0.0 -DSOURCE=build-windows -DICON=packaging/windows/quillfast.ico -DOUTFILE=dist/...exe installer.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!ifndef VERSION
  !error "VERSION is not defined"
!endif

!define PRODUCT "公文一键排版"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillfast"

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} 安装程序"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quillfast"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Plumeth · Quillfast ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "CompanyName" "Plumeth"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Plumeth"

!include "MUI2.nsh"
!include "nsDialogs.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; The logo and the product name on the welcome, finish and header areas of every page.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${__FILEDIR__}\welcome.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${__FILEDIR__}\welcome.bmp"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${__FILEDIR__}\header.bmp"
!define MUI_HEADERIMAGE_UNBITMAP "${__FILEDIR__}\header.bmp"
!define MUI_WELCOMEPAGE_TITLE "欢迎安装${PRODUCT}"
!define MUI_WELCOMEPAGE_TEXT "${PRODUCT}（Plumeth · Quillfast ${VERSION}）把公文一键排成规范格式。$\r$\n$\r$\n本程序只为当前用户安装，不需要管理员权限。$\r$\n$\r$\n点击“下一步”继续。"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\quillfast.exe"
!define MUI_FINISHPAGE_RUN_TEXT "立即启动${PRODUCT}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
UninstPage custom un.DataPage un.DataPageLeave
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Section "${PRODUCT}" main
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${SOURCE}/quillfast.exe"
  File "${SOURCE}/quillfast-cli.exe"
  SetOutPath "$INSTDIR\ui"
  File /r "${SOURCE}/ui/*.*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\quillfast.exe" "" "$INSTDIR\ui\logo.ico" 0
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\quillfast.exe" "" "$INSTDIR\ui\logo.ico" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Plumeth"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ui\logo.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

; The user's data: settings, logs and caches in %USERPROFILE%\.plumeth; the app window's data (the
; recent list and the browser's caches) in %TEMP%\plm_app_profile; the default results folder
; %TEMP%\plumeth_output. A results folder the user chose elsewhere is never touched.
Var RemoveData
Var RemoveDataBox

Function un.onInit
  StrCpy $RemoveData 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVEDATA" $R1
  ${IfNot} ${Errors}
    StrCpy $RemoveData 1
  ${EndIf}
FunctionEnd

Function un.DataPage
  !insertmacro MUI_HEADER_TEXT "你的数据" "卸载时是否一并删除你的设置和结果"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 84u "卸载会删除程序本身。你的数据默认保留，重新安装后仍可使用：$\r$\n$\r$\n  设置、日志和缓存：$PROFILE\.plumeth$\r$\n  最近列表（应用窗口的数据）：$TEMP\plm_app_profile$\r$\n  默认结果文件夹：$TEMP\plumeth_output$\r$\n$\r$\n你自己选择的其他结果文件夹在任何情况下都不会被删除。"
  Pop $0
  ${NSD_CreateCheckbox} 0 92u 100% 12u "同时删除我的数据（以上三个位置）"
  Pop $RemoveDataBox
  ${If} $RemoveData == 1
    ${NSD_Check} $RemoveDataBox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function un.DataPageLeave
  ${NSD_GetState} $RemoveDataBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $RemoveData 1
  ${Else}
    StrCpy $RemoveData 0
  ${EndIf}
FunctionEnd

; Only what the installer put there is removed: the folder itself goes only when it is then empty,
; so a folder the user chose that holds other files keeps them.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  Delete "$INSTDIR\quillfast.exe"
  Delete "$INSTDIR\quillfast-cli.exe"
  RMDir /r "$INSTDIR\ui"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${If} $RemoveData == 1
    DetailPrint "正在删除你的数据..."
    ${If} $PROFILE != ""
      RMDir /r "$PROFILE\.plumeth"
    ${EndIf}
    RMDir /r "$TEMP\plm_app_profile"
    RMDir /r "$TEMP\plumeth_output"
  ${Else}
    DetailPrint "你的数据保留在 $PROFILE\.plumeth 和 $TEMP\plumeth_output"
  ${EndIf}
SectionEnd

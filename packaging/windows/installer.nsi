; The installer of Zelvo for Windows: for the current user, without administrator rights,
; under %LOCALAPPDATA%\Programs\Zelvo, with a Start menu entry named as the desktop
; shortcut and an uninstaller registered under HKCU. Installer and uninstaller speak
; Chinese. Uninstalling removes the program's files and entries and keeps the user's item
; list and settings (%APPDATA%\ZelvoPictrove, HKCU\SOFTWARE\ZelvoPictrove) unless the
; user asks otherwise. Built by scripts/windows-package:
;   makensis -DVERSION=<version> -DSTAGE=<unpacked zip folder> -DOUTFILE=<setup.exe> installer.nsi
; A 64-bit installer for a 64-bit program (and for a wine without its 32-bit part).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
!include "MUI2.nsh"
!include "FileFunc.nsh"

!define NAME "下载淘宝宝贝图片"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvo"

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Zelvo"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define MUI_ICON "${STAGE}\icons\zelvo.ico"
!define MUI_UNICON "${STAGE}\icons\zelvo.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\zelvo.exe"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "Zelvo"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${NAME} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "Copyright (C) 2026 The Zelvo developers"

Section
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File /r "${STAGE}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\zelvo.exe" "" "$INSTDIR\zelvo.exe" 0
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Zelvo developers"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zelvo.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ; EstimatedSize in KB, as Windows reads it.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    ; The program's own launchers: the Start menu entry and the desktop shortcut it offers.
    Delete "$SMPROGRAMS\${NAME}.lnk"
    Delete "$DESKTOP\${NAME}.lnk"
    ; This runs from a copy in the temporary folder; the uninstall.exe that started it may
    ; still be ending for a moment, and its file cannot go before it has.
    StrCpy $0 0
  retry:
    Delete "$INSTDIR\uninstall.exe"
    IfFileExists "$INSTDIR\uninstall.exe" 0 gone
    IntOp $0 $0 + 1
    IntCmp $0 50 gone
    Sleep 100
    Goto retry
  gone:
    RMDir /r "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    MessageBox MB_YESNO|MB_DEFBUTTON2|MB_ICONQUESTION \
        "是否同时删除宝贝列表和软件的设置？$\n$\n选择“否”会保留它们，重新安装后可以继续使用。" \
        /SD IDNO IDNO keep
    RMDir /r "$APPDATA\ZelvoPictrove"
    DeleteRegKey HKCU "SOFTWARE\ZelvoPictrove"
keep:
SectionEnd

; The Windows installer: Pondmark in Program Files, a Start-menu entry, an uninstaller, and an
; entry in the system's list of installed programs. Built by scripts/package-windows.sh, which
; gives it the staged files (STAGE), the version (VERSION) and the output (OUTFILE). /S installs
; and uninstalls without a window, as every NSIS installer does.

; A 64-bit installer for a 64-bit program: Windows itself turns it away on a 32-bit system.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "Pondmark"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pondmark"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "MIT License, the Pondmark developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; For every user of the computer: the Start-menu entry in the common Programs folder, and the
; program's files and its entry in the list of installed programs where a 64-bit Windows keeps them.
Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Pondmark"
  SetOutPath "$INSTDIR"
  File "${STAGE}\pondmark.exe"
  File "${STAGE}\pondmark-echo.exe"
  File "${STAGE}\pondmark-cat.exe"
  File "${STAGE}\LICENSE.txt"
  SetOutPath "$INSTDIR\doc"
  File "${STAGE}\doc\*.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\pondmark.exe" "" "$INSTDIR\pondmark.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Pondmark developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pondmark.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\pondmark.exe"
  Delete "$INSTDIR\pondmark-echo.exe"
  Delete "$INSTDIR\pondmark-cat.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\doc\*.txt"
  RMDir "$INSTDIR\doc"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

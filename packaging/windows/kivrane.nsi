; The Kivrane installer. packaging/windows/installer.cmake passes the
; defines VERSION, PROGRAM (kivrane.exe), MODULE (the dialog module, or
; empty), SOURCE (the source tree) and OUTPUT (the installer's path).
; Installs for every user into Program Files\Kivrane; silent with /S.
Unicode true
SetCompressor /SOLID lzma

Name "Kivrane ${VERSION}"
OutFile "${OUTPUT}"
InstallDir "$PROGRAMFILES64\Kivrane"
RequestExecutionLevel admin
ShowInstDetails nevershow
ShowUninstDetails nevershow

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kivrane"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Kivrane"
  SetRegView 64
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "/oname=kivrane.exe" "${PROGRAM}"
  !if "${MODULE}" != ""
    File "/oname=kivrane_gui.dll" "${MODULE}"
  !endif
  File "/oname=README.md" "${SOURCE}\README.md"
  SetOutPath "$INSTDIR\site"
  File /r "${SOURCE}\site\*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\Kivrane"
  CreateShortcut "$SMPROGRAMS\Kivrane\Kivrane.lnk" "$INSTDIR\kivrane.exe" "" "$INSTDIR\kivrane.exe" 0
  CreateShortcut "$SMPROGRAMS\Kivrane\Uninstall Kivrane.lnk" "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Kivrane"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kivrane developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kivrane.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  Delete "$SMPROGRAMS\Kivrane\Kivrane.lnk"
  Delete "$SMPROGRAMS\Kivrane\Uninstall Kivrane.lnk"
  RMDir "$SMPROGRAMS\Kivrane"
  Delete "$INSTDIR\kivrane.exe"
  Delete "$INSTDIR\kivrane_gui.dll"
  Delete "$INSTDIR\README.md"
  RMDir /r "$INSTDIR\site"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

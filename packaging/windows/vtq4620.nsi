; The Windows installer of vtq4620 (makensis, from scripts/build-windows.sh):
; the tool, its README and licence into Program Files\vtq4620, that folder on the
; machine's PATH, and an uninstaller that takes both away again. /S installs silently.
; Defines given by the build: VERSION, SOURCE (the release folder), OUTFILE.
; A 64-bit installer: it runs wherever the 64-bit tool does (wine64 included).
Target amd64-unicode
!include "LogicLib.nsh"
!include "WinMessages.nsh"
!include "x64.nsh"

!define PRODUCT "vtq4620"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define ENV_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "VTQ4620 EEPROM configuration tool ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; PATH holds the folder once: added when missing, removed on uninstall.
Var OldPath

Section "Install"
  SetRegView 64
  SetOutPath "$INSTDIR"
  File "${SOURCE}\vtq4620.exe"
  File "${SOURCE}\README.md"
  File "${SOURCE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ReadRegStr $OldPath HKLM "${ENV_KEY}" "Path"
  ${If} $OldPath == ""
    WriteRegExpandStr HKLM "${ENV_KEY}" "Path" "$INSTDIR"
  ${Else}
    Push "$OldPath"
    Push "$INSTDIR"
    Call HasPathEntry
    Pop $0
    ${If} $0 == 0
      WriteRegExpandStr HKLM "${ENV_KEY}" "Path" "$OldPath;$INSTDIR"
    ${EndIf}
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "VTQ4620 EEPROM configuration tool"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "VTQ4620 EEPROM tool authors"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetRegView 64
  ReadRegStr $OldPath HKLM "${ENV_KEY}" "Path"
  Push "$OldPath"
  Push "$INSTDIR"
  Call un.RemovePathEntry
  Pop $0
  WriteRegExpandStr HKLM "${ENV_KEY}" "Path" "$0"
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
  Delete "$INSTDIR\vtq4620.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; Stack: path list, entry -> 1 when the list holds the entry (any letter case), else 0.
Function HasPathEntry
  Exch $1 ; entry
  Exch
  Exch $0 ; list
  Push $2
  Push $3
  Push $4
  StrCpy $0 ";$0;"
  StrLen $3 ";$1;"
  StrCpy $2 0
  loop:
    StrCpy $4 $0 $3 $2
    ${If} $4 == ""
      StrCpy $0 0
      Goto done
    ${EndIf}
    ${If} $4 == ";$1;"
      StrCpy $0 1
      Goto done
    ${EndIf}
    IntOp $2 $2 + 1
    Goto loop
  done:
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Stack: path list, entry -> the list without the entry.
Function un.RemovePathEntry
  Exch $1 ; entry
  Exch
  Exch $0 ; list
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $0 ";$0;"
  StrLen $3 ";$1;"
  StrCpy $2 0
  loop:
    StrCpy $4 $0 $3 $2
    ${If} $4 == ""
      Goto done
    ${EndIf}
    ${If} $4 == ";$1;"
      StrCpy $5 $0 $2
      IntOp $4 $2 + $3
      StrCpy $4 $0 "" $4
      StrCpy $0 "$5;$4"
      Goto loop
    ${EndIf}
    IntOp $2 $2 + 1
    Goto loop
  done:
  ; the ";" added around the list
  StrCpy $0 $0 "" 1
  StrCpy $0 $0 -1
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

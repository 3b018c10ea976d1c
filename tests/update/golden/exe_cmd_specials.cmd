@echo off
setlocal EnableDelayedExpansion
set "INSTALLER=C:\Users\R&D^!\AppData\Roaming\Orlumo\updates\downloads\orlumo_update_v2.1.0.exe"
set "INSTALL_DIR=C:\Users\Ali (Office) 100%%^^^!\AppData\Local\OrlumoKestrin"
set "EXE_NAME=orlumo.exe"
set "TIMEOUT=120"

echo Waiting for !EXE_NAME! to close before updating...
for /L %%I in (1,1,%TIMEOUT%) do (
  tasklist /FI "IMAGENAME eq %EXE_NAME%" /FO CSV /NH 2^>nul | find /I "%EXE_NAME%" ^>nul
  if errorlevel 1 goto cleanup
  timeout /t 1 /nobreak ^>nul
)

echo Timed out waiting for app to close. Will retry on next launch.
exit /b 1

:cleanup

:install
echo Running installer: !INSTALLER!
start /wait "" "!INSTALLER!" /SILENT /NORESTART /FORCECLOSEAPPLICATIONS /DIR="!INSTALL_DIR!"
set "RC=%ERRORLEVEL%"
if %RC% NEQ 0 (
  echo Installer failed with code %RC%.
  exit /b %RC%
)

:start
set "UPDATED_EXE=!INSTALL_DIR!\!EXE_NAME!"
if exist "!UPDATED_EXE!" (
  echo Starting updated app: !UPDATED_EXE!
  start "" "!UPDATED_EXE!"
) else (
  echo Updated exe not found at !UPDATED_EXE!.
  exit /b 1
)

exit /b 0

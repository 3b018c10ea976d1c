@echo off
setlocal DisableDelayedExpansion
set "SRC=C:\Users\أحمد علي\AppData\Roaming\Orlumo\updates\windows\v_1767250800000"
set "DST=C:\Program Files\أورلومو للمكاتب"
set "EXE=orlumo.exe"

for /L %%I in (1,1,120) do (
  tasklist /FI "IMAGENAME eq %EXE%" | find /I "%EXE%" >nul
  if errorlevel 1 goto copy
  timeout /t 1 /nobreak >nul
)

:copy
robocopy "%SRC%" "%DST%" /E /R:2 /W:1 /NFL /NDL /NJH /NJS /NP >nul
set "RC=%ERRORLEVEL%"
if %RC% GEQ 8 exit /b %RC%

start "" "%DST%\%EXE%"
exit /b 0

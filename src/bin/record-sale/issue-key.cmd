@echo off
rem issue-key.cmd: records one licence key sold in keys-issued.jsonl, the
rem ledger in the current folder, through record-sale.exe, which stands
rem beside this script, and shows what was recorded.
rem
rem   issue-key <installation-no> "<customer name>" [days]
rem
rem Without days the licence is perpetual; 366 days is yearly, 31 monthly,
rem 0 a test key. The exit status is record-sale's: 0 recorded, 1 not
rem recorded (the ledger is as it was), 2 refused.
rem
rem No parenthesised blocks: a name such as "Kitchen Kraft (Pty) Ltd" must
rem not be able to close one.
setlocal
if "%~2"=="" goto usage
if not "%~4"=="" goto usage
if "%~3"=="" goto perpetual
"%~dp0record-sale.exe" "%~1" "%~2" --days "%~3"
exit /b %errorlevel%

:perpetual
"%~dp0record-sale.exe" "%~1" "%~2"
exit /b %errorlevel%

:usage
echo usage: issue-key ^<installation-no^> "<customer name>" [days] 1>&2
echo   e.g. issue-key H-5F20A4B1 "Oak & Pine Joinery" 366 1>&2
exit /b 2

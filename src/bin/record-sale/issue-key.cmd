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
rem The words go on to record-sale.exe as they came (%*), never quoted again
rem here: cmd has no escape for a double quote, so quoting a word anew can
rem turn what was inside quotes to outside them, and the C runtime's rules
rem read a backslash before a quote as an escape. record-sale.exe reads
rem them from its command line as cmd split them, between two words only
rem this script writes, and refuses what cmd could not have handed on as it
rem was typed. Nothing here looks at the words: an if or a parenthesised
rem block holding a name such as "Kitchen Kraft (Pty) Ltd" could misread it.
setlocal DisableDelayedExpansion
"%~dp0record-sale.exe" --issue-key-cmd %* --issue-key-cmd-end%%
exit /b %errorlevel%

#!/bin/sh
# Runs a validator (desktop-file-validate, appstreamcli validate) and passes only when it exits 0
# and reports nothing but success: a hint or an info line counts as a finding too.
out=$("$@" 2>&1)
rc=$?
printf '%s\n' "$out"
[ "$rc" -eq 0 ] || exit 1
if printf '%s\n' "$out" | grep -v -e '^$' -e 'Validation was successful' | grep -q .; then exit 1; fi
exit 0

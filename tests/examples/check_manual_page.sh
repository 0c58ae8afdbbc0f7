#!/usr/bin/env bash
# Renders the manual page with every groff warning enabled; any warning or error fails the test.
# Usage: check_manual_page.sh PAGE
set -u
page=$1
if ! command -v groff >/dev/null; then
  echo "groff is not installed (Debian package groff-base)" >&2
  exit 1
fi
# -z: format, write nothing. -ww enables every warning; groff's -wall leaves out undefined macros (mac),
# diversions (di) and registers (reg), and a misspelt macro is the typical fault. A clean page gives no diagnostic.
diagnostics=$(LC_ALL=C.UTF-8 groff -man -z -ww "$page" 2>&1)
status=$?
if [[ $status -ne 0 || -n $diagnostics ]]; then
  echo "groff -man -z -ww $page: exit $status"
  echo "$diagnostics"
  exit 1
fi
# The sections a reader looks for.
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
  if ! grep -qx "\\.SH \"\\?$section\"\\?" "$page"; then
    echo "section $section missing in $page"
    exit 1
  fi
done

#!/usr/bin/env bash
# The manual page peltool.1 against the tool it documents: every command of
# 'peltool --help' and every option of each command's --help is in it, and man
# shows it without warnings (when man is installed).
#
#   tests/tools/manpage.sh <peltool> <peltool.1>
set -euo pipefail
peltool=$1
page=$2
# The page's text with roff's escaped hyphens as plain ones.
text=$(sed 's/\\-/-/g' "$page")
missing=()
commands=$("$peltool" --help | sed -n 's/^  \([a-z]\+\) .*/\1/p' | sort -u)
[ -n "$commands" ] || { echo "no commands in 'peltool --help'" >&2; exit 1; }
for c in $commands; do
  grep -qx "\.SS $c" <<<"$text" || missing+=("the command $c (.SS $c)")
  options=$("$peltool" "$c" --help | grep -oE '(^|[^A-Za-z0-9-])--?[A-Za-z0-9][A-Za-z0-9-]*' |
    sed -E 's/^[^-]+//' | sort -u || true)
  for o in $options; do
    grep -qF -- "$o" <<<"$text" || missing+=("$c $o")
  done
done
for o in --help -h --version -V; do
  grep -qF -- "$o" <<<"$text" || missing+=("$o")
done
for s in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
  grep -qx "\.SH \"\?$s\"\?" <<<"$text" || missing+=("the section $s")
done
if [ ${#missing[@]} -gt 0 ]; then
  printf '%s lacks: %s\n' "$page" "${missing[@]}" >&2
  exit 1
fi
if command -v man >/dev/null 2>&1; then
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { printf 'man --warnings on %s:\n%s\n' "$page" "$warnings" >&2; exit 1; }
fi
echo "peltool.1: the commands $(echo $commands) and their options are documented"

#!/usr/bin/env bash
# scripts/system-tarball.sh with a stand-in mmdebstrap (it writes a small tarball and
# records its arguments) and apt sources of its own: what a tarball is made from, its
# name, when it is made again, two jobs making one at once, and a failing mmdebstrap.
#
# Usage: bash tests/system_tarball_test.sh SCRIPTS_DIR
set -euo pipefail

scripts=${1:?usage: system_tarball_test.sh SCRIPTS_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
host=$(. /etc/os-release && echo "$VERSION_CODENAME")
export APT_CONFIG=$work/apt.conf
printf 'Dir::Etc::SourceList "%s/sources.list";\nDir::Etc::SourceParts "%s/parts";\n' \
  "$work" "$work" >"$APT_CONFIG"
mkdir "$work/parts" "$work/bin" "$work/tree"
cat >"$work/sources.list" <<EOF
deb http://mirror.test/debian $host main
deb http://mirror.test/debian-security $host-security main
EOF
echo "a file of the system" >"$work/tree/file"

# mmdebstrap: its arguments, one a line, appended to calls.log; a tarball on stdout;
# a second's wait, so that two jobs started together overlap; STUB_FAIL=1 fails.
cat >"$work/bin/mmdebstrap" <<'EOF'
#!/bin/bash
printf '%s\n' "$@" "--" >>"$STUB_DIR/calls.log"
sleep 1
[[ ${STUB_FAIL:-0} != 1 ]] || { echo "stub mmdebstrap: failing as asked" >&2; exit 1; }
tar -C "$STUB_DIR/tree" -cf - .
EOF
printf '#!/bin/bash\ncat\n' >"$work/bin/mmtarfilter"
chmod +x "$work/bin/mmdebstrap" "$work/bin/mmtarfilter"
export PATH=$work/bin:$PATH STUB_DIR=$work
# shellcheck source=../scripts/system-tarball.sh
source "$scripts/system-tarball.sh"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
calls() { grep -c '^--$' "$work/calls.log" 2>/dev/null || true; }
cache=$work/cache

main=$(system_tarball "$cache" trixie minbase tar "" 2>/dev/null)
[[ $main == "$cache"/trixie-minbase-*.tar && -f $main ]] || fail "first tarball: '$main'"
tar -tf "$main" | grep -qx './file' || fail "$main does not hold the system's files"
grep -qx "deb http://mirror.test/debian trixie main" "$work/calls.log" ||
  fail "the release's own suite did not reach mmdebstrap: $(cat "$work/calls.log")"
grep -q security "$work/calls.log" && fail "a suite that was not asked for reached mmdebstrap"
grep -qx -- "--variant=minbase" "$work/calls.log" || fail "the variant did not reach mmdebstrap"

[[ $(system_tarball "$cache" trixie minbase tar "" 2>/dev/null) == "$main" && $(calls) == 1 ]] ||
  fail "a fresh tarball was made again ($(calls) calls)"

both=$(system_tarball "$cache" trixie minbase tar "" -security 2>/dev/null)
[[ $both != "$main" && -f $both && -f $main ]] ||
  fail "other suites gave '$both' beside '$main'"
grep -qx "deb http://mirror.test/debian-security trixie-security main" "$work/calls.log" ||
  fail "the security suite did not reach mmdebstrap"
gz=$(system_tarball "$cache" trixie minbase tar.gz "" 2>/dev/null)
[[ $gz == "$cache"/trixie-minbase-*.tar.gz && -f $main ]] || fail "the .tar.gz is '$gz'"
gzip -t "$gz" || fail "$gz is not gzip"

touch -d '8 days ago' "$main"
before=$(calls)
[[ $(system_tarball "$cache" trixie minbase tar "" 2>/dev/null) == "$main" ]] ||
  fail "a week-old tarball changed its name"
[[ $(calls) == $((before + 1)) && -z $(find "$main" -mtime +6) ]] ||
  fail "a week-old tarball was not made again"

rm -rf "$cache"
system_tarball "$cache" bookworm buildd tar.gz "" >"$work/one" 2>/dev/null &
system_tarball "$cache" bookworm buildd tar.gz "" >"$work/two" 2>/dev/null &
wait
[[ -s $work/one && $(cat "$work/one") == $(cat "$work/two") ]] ||
  fail "two jobs at once gave '$(cat "$work/one")' and '$(cat "$work/two")'"
gzip -t "$(cat "$work/one")" || fail "the tarball two jobs made at once is not whole"
[[ $(find "$cache" -type f | wc -l) == 1 ]] || fail "two jobs at once left: $(ls -a "$cache")"

rm -rf "$cache"
if message=$(STUB_FAIL=1 system_tarball "$cache" bookworm minbase tar "" 2>&1); then
  fail "a failing mmdebstrap gave a tarball"
fi
[[ $message == *"failing as asked"* && $message == *"$cache/bookworm-minbase-"*".tar"* ]] ||
  fail "a failing mmdebstrap's message does not name the file and the reason: $message"
[[ -z $(find "$cache" -type f) ]] || fail "a failing mmdebstrap left: $(ls -a "$cache")"

((failures == 0)) || { echo "system_tarball_test: $failures failures" >&2; exit 1; }
echo "system_tarball_test: all checks pass"

#!/usr/bin/env bash
# scripts/debian-archive.sh against apt sources of both formats in a folder of its own
# (APT_CONFIG points apt-config there): which entries count, their keyrings and
# components, and the archive each suite is found in.
#
# Usage: bash tests/debian_archive_test.sh SCRIPTS_DIR
set -euo pipefail

scripts=${1:?usage: debian_archive_test.sh SCRIPTS_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The release of this machine is the one looked for; "other" stands for any other.
host=$(. /etc/os-release && echo "$VERSION_CODENAME")
export APT_CONFIG=$work/apt.conf
printf 'Dir::Etc::SourceList "%s/sources.list";\nDir::Etc::SourceParts "%s/parts";\n' \
  "$work" "$work" >"$APT_CONFIG"
# shellcheck source=../scripts/debian-archive.sh
source "$scripts/debian-archive.sh"

failures=0
# check NAME EXPECTED_ENTRIES EXPECTED_MAIN EXPECTED_SECURITY, on the files written
# just before it into $work/sources.list and $work/parts/.
check() {
  local got
  got=$(archive_entries)
  if [[ $got != "$2" ]]; then
    printf 'FAIL %s: the entries are\n%s\nnot\n%s\n' "$1" "$got" "$2" >&2
    failures=$((failures + 1))
  fi
  if [[ $(archive_uri) != "$3" || $(archive_uri -security) != "$4" ]]; then
    echo "FAIL $1: the archive is '$(archive_uri)', the security archive" \
      "'$(archive_uri -security)', not '$3' and '$4'" >&2
    failures=$((failures + 1))
  fi
  rm -rf "$work/sources.list" "$work/parts"
  mkdir "$work/parts"
}
mkdir "$work/parts"

key=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$work/parts/debian.sources" <<EOF
# Debian's own file, as a new system has it
Types: deb
URIs: http://mirror.test/debian/
Suites: $host $host-updates
Components: main contrib
Signed-By: $key

Types: deb
URIs: http://mirror.test/debian-security
Suites: $host-security
Components: main
Signed-By: $key
EOF
check "deb822, two stanzas" "\
http://mirror.test/debian/ $host $key main contrib
http://mirror.test/debian/ $host-updates $key main contrib
http://mirror.test/debian-security $host-security $key main" \
  http://mirror.test/debian http://mirror.test/debian-security

cat >"$work/parts/a.sources" <<EOF
Types: deb-src
URIs: http://sources-only.test/debian
Suites: $host
Components: main

Types: deb
URIs: http://disabled.test/debian
Suites: $host
Components: main
Enabled: no

Types: deb deb-src
URIs: http://first.test/debian http://second.test/debian
Suites: $host other-security ${host}x
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBFyy
 -----END PGP PUBLIC KEY BLOCK-----
EOF
check "deb822: sources only, disabled, two archives, a keyring inline" "\
http://first.test/debian $host - main
http://second.test/debian $host - main" \
  http://first.test/debian ""

cat >"$work/sources.list" <<EOF
deb-src http://sources-only.test/debian $host main
# deb http://commented.test/debian $host main
deb http://other.test/debian other main
deb [arch=amd64 signed-by=/etc/keys/debian.gpg] http://mirror.test/debian $host main non-free
deb [ signed-by=/etc/keys/security.gpg ] http://mirror.test/debian-security $host-security main
EOF
echo "deb http://listed.test/debian $host-updates main" >"$work/parts/extra.list"
check "one-line entries with options, in sources.list and sources.list.d" "\
http://mirror.test/debian $host /etc/keys/debian.gpg main non-free
http://mirror.test/debian-security $host-security /etc/keys/security.gpg main
http://listed.test/debian $host-updates - main" \
  http://mirror.test/debian http://mirror.test/debian-security

echo "deb http://other.test/debian other main" >"$work/sources.list"
check "no entry for this release" "" "" ""

((failures == 0)) || { echo "debian_archive_test: $failures failures" >&2; exit 1; }
echo "debian_archive_test: 4 cases pass"

# shellcheck shell=bash
# Sourced by the scripts that reach Debian's archive (bare-root.sh, debian-packages.sh,
# fetch-debian-source.sh): the archives apt uses on this machine, as its sources name them.
#
#   archive_entries          one line per archive and suite of apt's "deb" sources for
#                            this machine's release and its -updates and -security suites
#                            (sources.list.d/*.sources, sources.list and sources.list.d/
#                            *.list, where apt-config says): URI SUITE SIGNED-BY
#                            COMPONENT..., SIGNED-BY "-" when the entry names no keyring
#   archive_uri [SUFFIX]     the first archive of the suite RELEASE-SUFFIX (the release
#                            itself without SUFFIX; -updates, -security), without its
#                            trailing slash; nothing when apt's sources name none
#
# The release is this machine's (VERSION_CODENAME of /etc/os-release); the same
# archives serve the other releases' suites of the same names.

archive_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")

archive_entries() {
  local list parts file
  [[ -n $archive_release ]] || return 0
  # Where apt itself reads them (APT_CONFIG may move them).
  eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
  parts=${parts%/}
  for file in "$parts"/*.sources; do
    [[ -e $file ]] || continue
    awk -v host="$archive_release" '
      function flush(  i, j, n, m, u, s) {
        if (enabled && isdeb) {
          n = split(uris, u, /[ \t]+/)
          m = split(suites, s, /[ \t]+/)
          for (i = 1; i <= n; i++)
            for (j = 1; j <= m; j++)
              if (u[i] != "" && s[j] ~ ("^" host "(-[a-z]+)?$"))
                print u[i], s[j], (signed == "" ? "-" : signed), components
        }
        uris = ""; suites = ""; components = "main"; signed = ""; isdeb = 0; enabled = 1
      }
      BEGIN { flush() }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { isdeb = ($0 ~ /[ \t]deb([ \t]|$)/) }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^Components:/ { sub(/^Components:[ \t]*/, ""); components = $0 }
      # A keyring inline in the stanza (its lines follow) is not a file apt could be given.
      /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); signed = ($0 ~ /^\// ? $0 : "") }
      /^Enabled:[ \t]*no/ { enabled = 0 }
      END { flush() }
    ' "$file"
  done
  for file in "$list" "$parts"/*.list; do
    [[ -e $file ]] || continue
    awk -v host="$archive_release" '
      $1 == "deb" {
        i = 2; signed = "-"
        if ($2 ~ /^\[/) {
          for (; ; i++) {
            option = $i; gsub(/[][]/, "", option)
            if (option ~ /^signed-by=/) signed = substr(option, 11)
            if ($i ~ /\]$/) break
          }
          i++
        }
        if ($(i + 1) !~ ("^" host "(-[a-z]+)?$")) next
        line = $i " " $(i + 1) " " signed
        for (j = i + 2; j <= NF; j++) line = line " " $j
        print line
      }
    ' "$file"
  done
}

archive_uri() {
  local uri
  uri=$(archive_entries | awk -v suite="$archive_release${1:-}" '$2 == suite { print $1; exit }')
  [[ -z $uri ]] || echo "${uri%/}"
}

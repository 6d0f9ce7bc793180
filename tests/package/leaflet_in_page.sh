#!/usr/bin/env bash
# The Leaflet script a map page carries, for comparing pages whose Leaflet was built
# differently (npm's prebuilt bundle, or the Debian package's rebuild from Leaflet's
# source), which must agree in everything else:
#
#   leaflet_in_page.sh script PAGE    prints the script (what the page's one
#                                      <script> element that starts with Leaflet's
#                                      banner holds)
#   leaflet_in_page.sh without PAGE   prints the page with that script replaced by
#                                      the line "LEAFLET SCRIPT"
#   leaflet_in_page.sh version PAGE   prints the Leaflet version its banner names,
#                                      after checking the script sets L.version to it
set -euo pipefail
(($# == 2)) || { echo "usage: leaflet_in_page.sh script|without|version PAGE" >&2; exit 2; }
mode=$1 page=$2
[[ -r $page ]] || { echo "leaflet_in_page: $page cannot be read" >&2; exit 1; }
MODE=$mode perl -0777 -ne '
  my $page = $ARGV;
  my $banner = qr{/\* \@preserve\n \* Leaflet ([0-9]+\.[0-9]+\.[0-9]+), a JS library};
  my @scripts = /<script>\n($banner.*?)<\/script>/sg;
  die "leaflet_in_page: $page has " . (@scripts / 2) . " Leaflet scripts, not one\n"
    unless @scripts == 2;
  my ($script, $version) = @scripts;
  if ($ENV{MODE} eq "script") {
    print $script;
  } elsif ($ENV{MODE} eq "without") {
    s/<script>\n$banner.*?<\/script>/<script>\nLEAFLET SCRIPT\n<\/script>/s;
    print;
  } elsif ($ENV{MODE} eq "version") {
    # The minified (t.version="1.9.4") and the rolled-up (var version = "1.9.4") forms.
    die "leaflet_in_page: the Leaflet script of $page names $version in its banner"
      . " but does not set that version\n" unless $script =~ /(\.version=|var version = )"\Q$version\E"/;
    print "$version\n";
  } else {
    die "leaflet_in_page: unknown mode $ENV{MODE} (script, without, version)\n";
  }' "$page"

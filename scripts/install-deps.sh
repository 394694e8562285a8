#!/bin/sh
# Installs the Debian packages kestrova needs to build, run and test.
# Only missing packages are installed, so a second run costs nothing.
# What the package tools print goes to standard error, as the build's does.
set -e
exec >&2
PKGS="cmake ninja-build g++ pkg-config ccache libgtest-dev libbenchmark-dev libmotif-dev libxt-dev
libxxf86vm-dev libxext-dev libxcb-shm0-dev libx11-xcb-dev libsm-dev libice-dev libjack-jackd2-dev libfftw3-dev libkissfft-dev
clang libclang-rt-14-dev python3-scipy
xvfb xauth xdotool x11-apps x11-utils x11-xserver-utils xfonts-base imagemagick
jackd2 flac mpg123 vorbis-tools sox libsox-fmt-mp3 lame libgsm-tools mgetty-pvftools
file ncompress unzip zip gzip bzip2 ffmpeg twolame
xfonts-75dpi xfonts-100dpi openbox"
# One query for all of them: a query per package costs seconds at every run.
# dpkg-query fails when it knows a package not at all; its list of the
# others stands.
# shellcheck disable=SC2086
installed=" $(dpkg-query -W -f='${Status} ${Package}\n' $PKGS 2>/dev/null |
  awk '$2 == "ok" && $3 == "installed" { printf "%s ", $4 }')"
missing=""
for p in $PKGS; do
  case "$installed" in
    *" $p "*) ;;
    *) missing="$missing $p" ;;
  esac
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing

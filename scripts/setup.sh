#!/usr/bin/env bash
# Installs, when missing, every Debian package the build and the tests need.
# Safe to run again: it asks apt only for what is not installed yet.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config make
  googletest libgtest-dev libgmock-dev
  libboost1.81-dev libboost-url1.81-dev
  libssl-dev openssl ca-certificates
  nlohmann-json3-dev libyaml-dev
  python3 python3-yaml curl
  tinyproxy-bin  # the proxy of the proxy tests (the program alone, no service)
  clang-format-14  # the layout check of scripts/test.sh; one version, since each lays out a little differently
)
if [[ "${BQ_AUTHKEY_WITH_BROWSER:-0}" == 1 ]]; then
  packages+=(chromium)
fi
if [[ "${BQ_AUTHKEY_WITH_FUZZER:-0}" == 1 ]]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi
if [[ "${BQ_AUTHKEY_WITH_WINDOWS:-0}" == 1 ]]; then
  # The Windows cross build (mingw-w64, -posix threads) and Wine to run its
  # tests; dpkg-dev unpacks the libyaml source package; wixl and msitools
  # build the installer.
  packages+=(g++-mingw-w64-x86-64 wine64 wine dpkg-dev wixl msitools)
fi
if [[ "${BQ_AUTHKEY_WITH_PACKAGING:-0}" == 1 ]]; then
  # scripts/package.sh: lintian for the .deb, rpmbuild (and rpm2archive) and
  # rpmlint for the .rpm, man and mandoc to check the man page, dpkg-shlibdeps
  # for the .deb's needs, hardening-check (devscripts) for the binaries.
  packages+=(lintian rpm rpmlint man-db mandoc dpkg-dev devscripts)
fi
if [[ "${BQ_AUTHKEY_WITH_BENCH_TOOLS:-0}" == 1 ]]; then
  packages+=(hyperfine wrk time)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

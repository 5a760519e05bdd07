#!/usr/bin/env bash
# Puts what the Windows cross build links against into one folder (default
# build-windows/deps), doing only what is not done yet:
#   include/boost, include/nlohmann  links to the Debian headers (header-only
#                                    use; Boost.URL is compiled from its
#                                    headers by our own build)
#   share/cmake/nlohmann_json/       links to its CMake package files, which
#                                    then point at include/ here
#   libyaml 0.2.5                    a static library built from Debian's
#                                    source package, with its CMake package
# Only these two header folders are linked, never /usr/include itself: the
# cross compiler must not see the Linux headers.
# Needs the packages of: BQ_AUTHKEY_WITH_WINDOWS=1 scripts/setup.sh
# Usage: scripts/windows-deps.sh [prefix]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$root/build-windows/deps}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
jobs=${BQ_AUTHKEY_JOBS:-2}

link() {  # link TARGET NAME: NAME points at TARGET, made or corrected
  [[ -e $1 ]] || { echo "windows-deps: $1 is missing (run scripts/setup.sh first)" >&2; exit 1; }
  mkdir -p "$(dirname "$2")"
  [[ -L $2 && $(readlink "$2") == "$1" ]] || ln -sfn "$1" "$2"
}

link /usr/include/boost "$prefix/include/boost"
link /usr/include/nlohmann "$prefix/include/nlohmann"
for f in /usr/share/cmake/nlohmann_json/*.cmake; do
  link "$f" "$prefix/share/cmake/nlohmann_json/$(basename "$f")"
done

yaml_version=0.2.5
yaml_stamp=$prefix/.libyaml-$yaml_version
if [[ ! -e $yaml_stamp ]]; then
  work=$(mktemp -d "$prefix/../deps-work.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  # Debian's source package, fetched with the machine's own archive but a
  # list folder of our own, so the machine's apt setup stays as it is.
  mkdir -p "$work/parts" "$work/lists/partial"
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
    >"$work/parts/debian-src.sources"
  apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/parts"
    -o "Dir::State::Lists=$work/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
    -o APT::Sandbox::User="$(id -un)")
  apt-get "${apt_options[@]}" -qq update
  (cd "$work" && apt-get "${apt_options[@]}" -qq source libyaml >/dev/null)
  source_dir=$work/libyaml-$yaml_version
  [[ -d $source_dir ]] || { echo "windows-deps: Debian no longer has libyaml $yaml_version" >&2; exit 1; }
  cmake -S "$source_dir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$work/build" -j"$jobs" >/dev/null
  cmake --install "$work/build" >/dev/null
  touch "$yaml_stamp"
fi
echo "windows-deps: ready in $prefix"

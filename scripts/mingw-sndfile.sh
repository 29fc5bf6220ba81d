#!/usr/bin/env bash
# libsndfile for Windows, built with mingw-w64 from Debian's source packages of it and its
# codecs (libogg, flac, libvorbis, opus, with Debian's patches) into one DLL:
#   mingw-sndfile.sh x86_64|i686 CACHE-DIR    prints the installed prefix
# The prefix, under CACHE-DIR, is named after the architecture and the source versions, so a
# build is reused until Debian's sources (or this script) change. Sources come through a
# private deb-src list of the script's own; the machine's apt configuration is left alone.
set -euo pipefail
arch=$1
cache=$2
source "$(dirname "$0")/lib.sh"

case $arch in
x86_64) processor=x86_64 flags="" ;;
i686) processor=x86 flags="-msse2 -mfpmath=sse" ;; # as the project's own 32-bit build
*) echo "mingw-sndfile.sh: unknown architecture $arch" >&2; exit 2 ;;
esac
triple=$arch-w64-mingw32
packages="libogg flac libvorbis opus libsndfile"

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
apt_dir=$cache/apt
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1)
# Sources of the release this machine runs (its codename from os-release).
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
(
  flock 9
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  if [ ! -f "$apt_dir/updated" ] || [ -n "$(find "$apt_dir/updated" -mmin +1440)" ]; then
    cat >"$apt_dir/sources.list" <<EOF
deb-src http://deb.debian.org/debian $codename main
deb-src http://deb.debian.org/debian $codename-updates main
deb-src http://deb.debian.org/debian-security $codename-security main
EOF
    apt-get "${apt_opts[@]}" update -q >"$apt_dir/update.log" 2>&1 || {
      cat "$apt_dir/update.log" >&2
      exit 1
    }
    touch "$apt_dir/updated"
  fi
) 9>"$cache/.apt.lock"

# The newest source version of each package, the key of the build.
key=$arch
versions=""
for p in $packages; do
  v=$(apt-cache "${apt_opts[@]}" showsrc "$p" | sed -n 's/^Version: //p' | sort -V | tail -1)
  [ -n "$v" ] || { echo "mingw-sndfile.sh: no source package $p" >&2; exit 1; }
  key="$key $p=$v"
  versions+="$p $v"$'\n'
done
key="$key $(sha256sum "$0" | cut -c1-12)"
prefix=$cache/sndfile-$arch-$(echo "$key" | sha256sum | cut -c1-16)
if [ -f "$prefix/.built" ]; then
  echo "$prefix"
  exit 0
fi

(
  flock 9
  [ -f "$prefix/.built" ] && exit 0
  rm -rf "$prefix" "$prefix.work"
  mkdir -p "$prefix.work"
  cd "$prefix.work"
  # Each source tree unpacked (with Debian's patches) as src-PACKAGE, built in build-PACKAGE.
  for p in $packages; do
    apt-get "${apt_opts[@]}" source -q "$p" >>source.log 2>&1 || { cat source.log >&2; exit 1; }
    mv "$(find . -maxdepth 1 -type d -name "$p-*" | head -1)" "src-$p"
  done
  cross=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=$processor
    -DCMAKE_C_COMPILER=$triple-gcc-posix -DCMAKE_CXX_COMPILER=$triple-g++-posix
    -DCMAKE_RC_COMPILER=$triple-windres "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags"
    "-DCMAKE_FIND_ROOT_PATH=/usr/$triple;$prefix" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
    -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY -DBUILD_TESTING=OFF)
  export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
  build() { # build PACKAGE [cmake options...]
    local p=$1
    shift
    cmake -S "src-$p" -B "build-$p" "${cross[@]}" "$@" >"$p.log" 2>&1 &&
      cmake --build "build-$p" -j "$XW_JOBS" >>"$p.log" 2>&1 &&
      cmake --install "build-$p" >>"$p.log" 2>&1 || { tail -40 "$p.log" >&2; return 1; }
  }
  # The codecs as static libraries inside the one DLL; no stack protector, which would
  # need mingw's libssp DLL beside it.
  build libogg -DBUILD_SHARED_LIBS=OFF -DINSTALL_DOCS=OFF
  build flac -DBUILD_SHARED_LIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOCS=OFF -DBUILD_CXXLIBS=OFF -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF
  build libvorbis -DBUILD_SHARED_LIBS=OFF
  # Opus 1.3's source package builds with its configure script (its CMake files are partial);
  # its fortified string calls would need libssp too.
  (cd src-opus && ./configure --host=$triple --prefix="$prefix" --enable-static --disable-shared \
    --disable-doc --disable-extra-programs --disable-stack-protector CFLAGS="-O2 $flags" \
    CPPFLAGS=-D_FORTIFY_SOURCE=0 && make -j "$XW_JOBS" && make install) >opus.log 2>&1 ||
    { tail -40 opus.log >&2; exit 1; }
  build libsndfile -DBUILD_SHARED_LIBS=ON -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DENABLE_CPACK=OFF -DENABLE_MPEG=OFF -DENABLE_EXTERNAL_LIBS=ON -DINSTALL_MANUAL=OFF \
    -DCMAKE_SHARED_LINKER_FLAGS=-static "-DCMAKE_C_FLAGS=$flags -DFLAC__NO_DLL"
  # The licences of what the DLL holds, for the packages that ship it.
  mkdir -p "$prefix/share/licenses"
  for p in $packages; do
    for f in src-$p/COPYING* src-$p/LICENSE*; do
      if [ -f "$f" ]; then cp "$f" "$prefix/share/licenses/$p-$(basename "$f").txt"; fi
    done
    cp "src-$p/debian/copyright" "$prefix/share/licenses/$p-debian-copyright.txt"
  done
  printf '%s' "$versions" >"$prefix/versions.txt"
  touch "$prefix/.built"
  cd "$cache"
  rm -rf "$prefix.work"
) 9>"$cache/.sndfile-$arch.lock"
echo "$prefix"

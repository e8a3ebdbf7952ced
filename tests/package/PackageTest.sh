#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user gets: the file list, the desktop
# entry and metadata through their validators (when present), the icon sizes, the man pages, and the
# installed programs started with nothing in the environment but PATH. Then builds the Debian
# package and checks its name, version, dependencies and contents.
#   PackageTest.sh BUILD_DIR SOURCE_DIR VERSION WITH_WINDOW(0|1)
set -uo pipefail
build=$1 src=$2 version=$3 window=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

prefix=$tmp/usr
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; exit 1; }

# The file list: the programs, every file of data/Orvalin (whatever it holds by now) and the
# desktop pieces.
expected=(
  bin/kestra
  bin/kestra-board-sim
  share/applications/kestra-terminal.desktop
  share/icons/hicolor/48x48/apps/kestra-terminal.png
  share/icons/hicolor/128x128/apps/kestra-terminal.png
  share/icons/hicolor/scalable/apps/kestra-terminal.svg
  share/man/man1/kestra.1.gz
  share/man/man1/kestra-board-sim.1.gz
  share/metainfo/org.kestraforth.KestraTerminal.metainfo.xml
)
programs=(kestra kestra-board-sim)
if [ "$window" = 1 ]; then
  expected+=(bin/kestra-terminal share/man/man1/kestra-terminal.1.gz)
  programs+=(kestra-terminal)
fi
while IFS= read -r f; do expected+=("share/Orvalin/${f#./}"); done < <(cd "$src/data/Orvalin" && find . -type f)
printf '%s\n' "${expected[@]}" | sort >"$tmp/expected"
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$tmp/installed"
diff -u "$tmp/expected" "$tmp/installed" || fail "the installed files are not the expected ones"
# The programs find the shared data as <program folder>/../share/Orvalin.
[ -f "$prefix/bin/../share/Orvalin/Defaults/Orvalin.config" ] || fail "no shared data beside bin"

desktop=$prefix/share/applications/kestra-terminal.desktop
metainfo=$prefix/share/metainfo/org.kestraforth.KestraTerminal.metainfo.xml
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
else
  echo "desktop-file-validate is not installed: not run"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" >"$tmp/appstream.log" 2>&1 || { cat "$tmp/appstream.log"; fail "appstreamcli validate"; }
else
  echo "appstreamcli is not installed: not run"
fi
grep -q '^Categories=Development;Electronics;$' "$desktop" || fail "desktop entry categories"
grep -q '<launchable type="desktop-id">kestra-terminal.desktop</launchable>' "$metainfo" || fail "metainfo launchable"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ "$window" = 0 ] || [ -x "$prefix/bin/${exec_line%% *}" ] || fail "the desktop entry runs \"$exec_line\", which is not installed"

# PNG width and height are the big-endian words at bytes 16 and 20.
for size in 48 128; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/kestra-terminal.png
  read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$png")
  [ "$w $h" = "$size $size" ] || fail "$png is ${w}x${h}"
done

clean() { env -i PATH="$prefix/bin:/usr/bin:/bin" "$@"; }
for p in "${programs[@]}"; do
  out=$(clean "$p" --version 2>&1) && [ "$out" = "$p $version" ] || fail "$p --version printed \"$out\""
  out=$(clean "$p" --help 2>&1) && [[ $out == "Usage: $p "* ]] || fail "$p --help printed \"$out\""
  page=$(gzip -dc "$prefix/share/man/man1/$p.1.gz")
  grep -q "^\.TH ${p^^} \"1\"" <<<"$page" || fail "the man page of $p has no title line"
  grep -qF -- '\-\-version' <<<"$page" || fail "the man page of $p lacks its options"
done
# The installed board runs: it reports its port and ends with its standard input.
out=$(clean timeout 20 kestra-board-sim --exit-on-stdin-eof </dev/null) && [[ $out == "PORT "* ]] ||
  fail "the installed kestra-board-sim printed \"$out\""

# The Debian package.
if (cd "$build" && cpack -G DEB -B "$tmp/package" >"$tmp/cpack.log" 2>&1); then
  deb=$(ls "$tmp/package"/kestra-terminal_"$version"_*.deb 2>/dev/null | head -n1)
  if [ -z "$deb" ]; then
    fail "no kestra-terminal_${version}_*.deb"
  else
    [ "$(dpkg-deb -f "$deb" Package)" = kestra-terminal ] || fail "package name"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
    depends=$(dpkg-deb -f "$deb" Depends)
    needed=(libc6 libqt6core6)
    [ "$window" = 1 ] && needed+=(libqt6widgets6 libqt6gui6)
    for d in "${needed[@]}"; do
      [[ $depends == *"$d"* ]] || fail "the package does not depend on $d: $depends"
    done
    dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./usr/||' | sort >"$tmp/packaged"
    diff -u "$tmp/expected" "$tmp/packaged" || fail "the package's files are not the expected ones"
  fi
else
  cat "$tmp/cpack.log"
  fail "cpack"
fi

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "install tree and package checked"

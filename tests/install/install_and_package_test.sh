#!/usr/bin/env bash
# install_and_package_test.sh BUILD_DIR VERSION
#
# Installs the build into a temporary prefix laid out as $HOME/.local and checks what a user
# gets: a program that runs, completion scripts that their shells accept (and bash-completion
# finds), the README; then makes the Debian package and checks its control fields and files.
# Prints "N passed, N failed" and exits non-zero on any failure.
set -uo pipefail
build=$(cd "$1" && pwd)
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/velkorin-install-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAILED: $*" >&2
}
check() { # check DESCRIPTION COMMAND...: the command must succeed
  local what=$1
  shift
  if "$@" >"$work/out" 2>&1; then pass; else fail "$what"; sed 's/^/  /' "$work/out" >&2; fi
}
# The packages that hold the shared library file named $1 (a path or a file name).
owners() {
  { dpkg -S "$(readlink -f "$1")" 2>/dev/null || dpkg -S "*/${1##*/}" 2>/dev/null; } |
    sed -n 's/^\([^:,]*\).*/\1/p' | sort -u
}

# ---- cmake --install into $HOME/.local --------------------------------------------------------
home="$work/home"
prefix="$home/.local"
mkdir -p "$home"
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  fail "cmake --install"
  cat "$work/install.log" >&2
  echo "$passed passed, $failed failed"
  exit 1
fi
installed=(bin/velkorin share/bash-completion/completions/velkorin
  share/zsh/vendor-completions/_velkorin share/fish/vendor_completions.d/velkorin.fish
  share/doc/velkorin/README.md)
for f in "${installed[@]}"; do check "installed $f" test -s "$prefix/$f"; done
user_env=(env -i HOME="$home" PATH="$prefix/bin:/usr/bin:/bin" LANG=C.UTF-8)
version_line="^velkorin version ${version//./\\.} \(commit: ([0-9a-f]+|none), built: .+\)$"
check "installed velkorin --version" \
  bash -c '"$@" velkorin --version | grep -Eq "$0"' "$version_line" "${user_env[@]}"
check "bash -n" bash -n "$prefix/share/bash-completion/completions/velkorin"
if command -v zsh >/dev/null; then
  check "zsh -n" zsh -n "$prefix/share/zsh/vendor-completions/_velkorin"
fi
if command -v fish >/dev/null; then
  check "fish --no-execute" fish --no-execute "$prefix/share/fish/vendor_completions.d/velkorin.fish"
  # fish looks in ~/.local/share/fish/vendor_completions.d by itself.
  check "fish completes from the installed script" \
    bash -c '"$@" fish -c "complete -C \"velkorin transl\"" | grep -q "^translate"' _ "${user_env[@]}"
fi
if [ -f /usr/share/bash-completion/bash_completion ]; then
  # A new bash shell with bash-completion loads the script from ~/.local/share on first Tab.
  check "bash-completion loads the installed script" \
    bash -c '"$@" bash -c "source /usr/share/bash-completion/bash_completion &&
      __load_completion velkorin && complete -p velkorin" | grep -q __velkorin_complete' \
    _ "${user_env[@]}"
fi

# ---- the Debian package ----------------------------------------------------------------------
# Made as `cpack -G DEB` in the build folder makes it, compressed faster for the test.
if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" \
  -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip) >"$work/cpack.log" 2>&1; then
  fail "cpack -G DEB"
  cat "$work/cpack.log" >&2
  echo "$passed passed, $failed failed"
  exit 1
fi
deb=("$work"/package/velkorin_"$version"_*.deb)
check "package file named velkorin_${version}_<arch>.deb" test -f "${deb[0]}"
field() { dpkg-deb -f "${deb[0]}" "$1"; }
expect_field() { # expect_field NAME VALUE
  local got
  got=$(field "$1")
  if [ "$got" = "$2" ]; then pass; else fail "control field $1 is '$got', not '$2'"; fi
}
expect_field Package velkorin
expect_field Version "$version"
expect_field Architecture "$(dpkg --print-architecture)"
summary=$(field Description | head -1)
if [ "$summary" = "Translation management for mobile and web apps" ]; then pass; else
  fail "description '$summary'"
fi

# Depends names the package of every shared library the installed program needs.
depends=",$(field Depends | tr -d ' '),"
while read -r library path; do
  found=""
  for owner in $(owners "${path:-$library}"); do
    [[ $depends =~ [,\|]"$owner"[\(,\|] ]] && found=$owner
  done
  if [ -n "$found" ]; then pass; else fail "Depends '$(field Depends)' lacks the package of $library"; fi
done < <(ldd "$prefix/bin/velkorin" | awk '$2 == "=>" { print $1, $3 } $1 ~ /^\// { print $1 }')

# Recommends names the packages of the libraries opened on demand, and nothing else.
recommends=$(field Recommends | tr -d ' ')
expected=()
for soname in libcurl.so.4 libsecret-1.so.0 libcrypto.so.3; do
  expected+=("$(owners "$soname" | head -1)")
done
if [ "$recommends" = "$(IFS=,; echo "${expected[*]}")" ]; then pass; else
  fail "Recommends '$recommends', not '${expected[*]}'"
fi

# The files, under /usr; and the packaged program runs.
dpkg-deb -c "${deb[0]}" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/contents"
printf './usr/%s\n' "${installed[@]}" | sort >"$work/expected-contents"
check "package contents" diff "$work/expected-contents" "$work/contents"
dpkg-deb -x "${deb[0]}" "$work/root"
check "packaged velkorin --version" \
  bash -c '"$@" | grep -Eq "$0"' "$version_line" "$work/root/usr/bin/velkorin" --version

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

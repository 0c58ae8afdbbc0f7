# shellcheck shell=bash
# Sourced by the test stages: installs missing Debian packages (as root), makes the locales that the
# collation tests use, and builds and tests one preset. Stages may run side by side, so apt waits for another
# stage's lock.

# install_packages PACKAGE...: nothing when none is given. Without the packages that Debian only recommends:
# each stage names what it needs.
install_packages() {
  [ $# -gt 0 ] || return 0
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "$@"
}

# Locales whose collation differs from byte order (Wine takes its user locale from LC_ALL too). They are
# listed in /etc/locale.gen as well, so that a package install that regenerates the locales keeps them.
make_test_locales() {
  for wanted in en_US hu_HU; do
    grep -qx "$wanted.UTF-8 UTF-8" /etc/locale.gen 2> /dev/null || echo "$wanted.UTF-8 UTF-8" >> /etc/locale.gen
    if ! locale -a 2> /dev/null | grep -qi "^${wanted}\.utf-\?8$"; then
      localedef -i "$wanted" -c -f UTF-8 "$wanted.UTF-8"
    fi
  done
}

# build_and_test PRESET BUILD_DIR: configures (warnings are errors on CI), builds and runs every test.
build_and_test() {
  local werror=OFF
  [ "${CI:-}" = true ] && werror=ON
  cmake --preset "$1" -DRULEVAL_WERROR=$werror > /dev/null
  cmake --build "$2" -j "$(nproc)" > /dev/null
  # A Windows build's tests share one Wine server, which stays 30 s after its last program: start it right
  # before them, so that the first tests do not all start one at once or meet one that is going away (a test
  # then failed under Wine without a word of output).
  if [ -x "$2/wine-run" ]; then "$2/wine-run" cmd /c exit > /dev/null 2>&1 || true; fi
  ctest --test-dir "$2" --output-on-failure -j "$(nproc)"
}

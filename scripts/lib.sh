# Shared by the scripts in this folder: installing what the build needs and
# configuring and building a tree. Sourced, not run.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the library and the programs need to build.
SALES_PACKAGES=(cmake ninja-build g++ nlohmann-json3-dev libicu-dev)
# And those the tests and benchmarks need besides.
BUILD_PACKAGES=("${SALES_PACKAGES[@]}" pkg-config libgtest-dev googletest libbenchmark-dev)

# Installs those of the named Debian packages that are missing. Safe to run
# again: nothing is done when all are present.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing Debian packages: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
}

# configure DIR [cmake options...]: configures (or reconfigures) a build in
# DIR.
configure() {
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DSALES_WERROR=ON "$@" >/dev/null
}

# configure_and_build DIR [cmake options...]: an incremental build in DIR.
configure_and_build() {
  configure "$@"
  cmake --build "$1" -j "$(nproc)"
}

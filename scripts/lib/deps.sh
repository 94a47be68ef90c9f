# shellcheck shell=bash
# Shared by scripts/test and scripts/demo: installs what the build needs and
# builds a tree into its build/. Source it; it sets VARNHOLT_ROOT and cds there.

VARNHOLT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$VARNHOLT_ROOT"

VARNHOLT_PACKAGES=(cmake g++ make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev nlohmann-json3-dev libcsv-dev man-db groff-base dpkg-dev clang libclang-rt-14-dev bash-completion lintian devscripts systemd strace libreoffice-calc-nogui jq libxlsxwriter-dev libminizip-dev libexpat1-dev libpugixml-dev libisal-dev python3-openpyxl)
# Wanted for one tool each (lintian; hardening-check from devscripts; the
# spreadsheet whose saved CSV a round-trip test applies back), so installed
# without their long lists of recommended packages.
VARNHOLT_WITHOUT_RECOMMENDS=(lintian devscripts libreoffice-calc-nogui)

# shellcheck source=scripts/lib/steps.sh
source "$VARNHOLT_ROOT/scripts/lib/steps.sh"

# How long an install waits for another package manager (an unattended
# upgrade, a second apt-get) to let go of dpkg's lock, in seconds.
VARNHOLT_APT_LOCK_WAIT="${VARNHOLT_APT_LOCK_WAIT:-900}"

# is_installed STATUS: dpkg's ${Status} of a package that is there to use.
# Triggers still pending or awaited (another install is running, or stopped
# before running them) leave the package unpacked and configured; a held
# package is installed as well.
is_installed() {
  [[ "$1" =~ ^(install|hold)\ ok\ (installed|triggers-pending|triggers-awaited)$ ]]
}

missing_packages() {
  local pkg
  for pkg in "${VARNHOLT_PACKAGES[@]}"; do
    if ! is_installed "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)"; then
      printf '%s\n' "$pkg"
    fi
  done
}

install_deps() {
  step "Checking build packages"
  install_missing_packages
  end_step
}

install_missing_packages() {
  if ! command -v dpkg-query >/dev/null; then
    echo "    no dpkg-query: not a Debian system, make sure these are installed: ${VARNHOLT_PACKAGES[*]}"
    return 0
  fi
  local missing
  mapfile -t missing < <(missing_packages)
  if ((${#missing[@]} == 0)); then
    return 0
  fi

  local -a as_root
  if ((EUID == 0)); then
    as_root=()
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root with:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  local -a plain=() lean=()
  local pkg
  for pkg in "${missing[@]}"; do
    if [[ " ${VARNHOLT_WITHOUT_RECOMMENDS[*]} " == *" $pkg "* ]]; then lean+=("$pkg"); else plain+=("$pkg"); fi
  done
  step "Installing ${missing[*]}"
  note "Waiting up to $(duration "$VARNHOLT_APT_LOCK_WAIT") for another package manager, should one hold dpkg's lock (VARNHOLT_APT_LOCK_WAIT=seconds)"
  local -a apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o "DPkg::Lock::Timeout=$VARNHOLT_APT_LOCK_WAIT")
  # Package lists another apt-get is updating right now serve as well.
  "${apt_get[@]}" update || note "apt-get update failed (status $?): installing from the package lists as they are"
  if ((${#plain[@]} > 0)); then
    "${apt_get[@]}" install -y "${plain[@]}"
  fi
  if ((${#lean[@]} > 0)); then
    "${apt_get[@]}" install -y --no-install-recommends "${lean[@]}"
  fi
}

# build_tree TREE [TARGET...]: configures TREE/build/ with warnings as errors,
# then builds the given targets (everything when none) on all cores.
build_tree() {
  local tree="$1"
  shift
  step "Configuring $tree/build/"
  cmake -S "$tree" -B "$tree/build" -DVARNHOLT_WERROR=ON --log-level=WARNING
  local -a targets=()
  if (($# > 0)); then
    targets=(--target "$@")
  fi
  step "Building${*:+ $*} in $tree/build/"
  cmake --build "$tree/build" --parallel "$(nproc)" "${targets[@]}"
  end_step
}

# build [TARGET...]: build_tree for this tree.
build() {
  build_tree "$VARNHOLT_ROOT" "$@"
}

# The plain suite's ctest, to be given --test-dir and any arguments of its own.
plain_ctest=(ctest --output-on-failure --no-tests=error -j"$(nproc)")

# Sourced by run.sh, test.sh and bench.sh: the one list of Debian packages the project needs.
VARROW_PACKAGES=(
  build-essential cmake
  qt6-base-dev libqt6opengl6-dev qt6-charts-dev qt6-svg-dev libxkbcommon-dev fonts-dejavu-core
  libtbb-dev librandom123-dev
  ccache locales
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev valgrind
  xvfb xauth imagemagick poppler-utils
  desktop-file-utils librsvg2-bin dpkg-dev
)

# Compilations are cached between builds and between clones: paths below the checkout are
# hashed relative to it.
export CCACHE_BASEDIR="${here:-$PWD}"

# Installs whatever is missing; without root it prints the command and stops.
ensure_packages() {
  local missing=() pkg
  for pkg in "${VARROW_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}" >&2
  apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

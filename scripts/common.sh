# What the scripts share. Sourced, not run.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=$(realpath -m "${BUILD_DIR:-$ROOT/build}")
export BUILD_DIR
export PYTHONDONTWRITEBYTECODE=1

fail() {
  echo "${0##*/}: $*" >&2
  exit 1
}

# configure [cmake options]
configure() {
  "$ROOT/scripts/setup" "$@"
  if (($#)) || [[ ! -f $BUILD_DIR/build.ninja ]]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja --log-level=WARNING "$@"
  fi
}

# build [targets]
build() {
  cmake --build "$BUILD_DIR" --target "${@:-all}"
}

# source_files PATTERN
source_files() {
  find "$ROOT"/{bench,boot,modules,platform,src,tests,tools} -type f -name "$1" | sort
}

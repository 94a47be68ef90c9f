#!/usr/bin/env bash
# `cpack -G DEB` builds exactly one Debian package from the build. It is built
# once, here, and left for the tests that look into it (the package's fields
# and files, lintian), which run after this one.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cpack cmake
build_package
echo "ok: $(basename "$deb")"

# shellcheck shell=bash
# Shared by scripts/test-elsewhere and scripts/test: the plain suite run the
# way a newcomer may meet it, from a copy of this tree. First as root from a
# checkout inside a directory no other user may enter (root's home is 0700 on
# Debian), then as an ordinary user (nobody, 65534) from that same checkout,
# handed over to be that user's own, in that user's own 0700 home. Both runs
# use the one build made in the copy: it stays where it was built and only
# changes owner, so the absolute paths the build writes into the test
# programs and CTest's files still hold. Source it after scripts/lib/deps.sh.

readonly NOBODY=65534

# copy_tree DEST: the tree's own files (tracked, and new ones git does not
# ignore), without build directories or anything generated.
copy_tree() {
  local dest="$1"
  mkdir -p "$dest"
  if git -C "$VARNHOLT_ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$VARNHOLT_ROOT" ls-files -z --cached --others --exclude-standard |
      tar -C "$VARNHOLT_ROOT" --null --files-from=- -cf - | tar -C "$dest" -xf -
  else
    tar -C "$VARNHOLT_ROOT" --exclude='./build*' --exclude=./demo -cf - . | tar -C "$dest" -xf -
  fi
}

# closed_checkout SCRATCH: where the copy goes, SCRATCH/home/varnholt-tools.
closed_checkout() {
  printf '%s/home/varnholt-tools\n' "$1"
}

# copy_closed SCRATCH: copies the tree into its closed checkout; SCRATCH must
# be a directory of root's own that only root may enter (mktemp -d makes one).
copy_closed() {
  step "Copying the tree under a 0700 directory ($1/home)"
  mkdir -m 0700 "$1/home"
  copy_tree "$(closed_checkout "$1")"
  end_step
}

test_closed() {
  local checkout
  checkout="$(closed_checkout "$1")"
  step "Whole suite as root from a checkout under a 0700 directory ($1/home)"
  "${plain_ctest[@]}" --test-dir "$checkout/build"
  end_step
}

# test_as_nobody SCRATCH: after test_closed; the scratch directory is opened
# for nobody to reach the home it is given, and the checkout with its build
# becomes nobody's, so nothing is built anew.
test_as_nobody() {
  local checkout
  checkout="$(closed_checkout "$1")"
  chmod 0755 "$1"
  chown -R "$NOBODY:$NOBODY" "$1/home"
  step "Whole suite as user $NOBODY (nobody) from the same checkout, now that user's own"
  (cd "$checkout" &&
    setpriv --reuid="$NOBODY" --regid="$NOBODY" --clear-groups --reset-env \
      env HOME="$1/home" "${plain_ctest[@]}" --test-dir "$checkout/build")
  end_step
}

# make_scratch: a fresh directory from mktemp -d, in $scratch, removed on exit
# by remove_scratch.
make_scratch() {
  scratch="$(mktemp -d "${TMPDIR:-/tmp}/varnholt-test.XXXXXX")"
  if [[ -z "$scratch" || ! -d "$scratch" ]]; then
    echo "mktemp -d gave no directory" >&2
    exit 1
  fi
}

remove_scratch() {
  if [[ -n "${scratch:-}" && -d "$scratch" ]]; then
    rm -rf -- "$scratch"
  fi
}

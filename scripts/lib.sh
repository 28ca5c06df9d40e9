# What the scripts share; sourced, never run. Expects ROOT and JOBS; suite()
# adds to SUMMARY and sets STATUS.

# install_missing WHO PACKAGE...: installs the packages dpkg does not have,
# quietly (apt-get runs only when one is missing), adding the i386
# architecture first when a PACKAGE:i386 asks for it. WHO names the caller
# in its messages.
install_missing() {
  local who=$1 p missing=()
  shift
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  ((${#missing[@]})) || return 0
  echo "$who: installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    echo "$who: run as root to install packages" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build DIR TYPE "TARGETS" [cmake options...]: configures DIR and builds the
# targets (all for ""); on failure prints the build log without its progress
# lines.
build() {
  local dir=$1 type=$2 targets=()
  read -r -a targets <<<"$3"
  shift 3
  mkdir -p "$dir"
  if { cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@" &&
       cmake --build "$dir" -j "$JOBS" ${targets[@]+--target "${targets[@]}"}; } >"$dir/build.log" 2>&1; then
    return 0
  fi
  echo "build failed ($dir/build.log):"
  grep -v -E '^\[ *[0-9]+%\] (Building|Linking|Built target|Generating|Performing)|^-- |^gmake.*(Entering|Leaving) directory' \
    "$dir/build.log" || true
  return 1
}

# The failing tests' output from a log of ctest --output-on-failure: each
# result line other than Passed or Skipped with the output that follows it,
# then ctest's closing list.
failures() {
  awk '
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { show = ($0 !~ /(Passed|\*\*\*Skipped) +[0-9.]+ sec$/) }
    /^ +Start +[0-9]+: / || /tests passed, [0-9]+ tests failed out of/ { show = 0 }
    /^The following tests FAILED:/ { show = 1 }
    show { print }
  ' "$1"
}

# suite NAME DIR "CTEST OPTIONS" [VAR=value...]: runs the tests of the build
# in DIR (every one, or those the options select) with the variables set and
# adds NAME's line to the summary.
suite() {
  local name=$1 dir=$2 options=()
  read -r -a options <<<"$3"
  shift 3
  local log="$dir/ctest.log" begin=$SECONDS
  if (cd "$dir" && env "$@" ctest --output-on-failure -j "$JOBS" ${options[@]+"${options[@]}"}) >"$log" 2>&1; then
    SUMMARY+=("$name: $(grep -E 'tests passed, [0-9]+ tests failed' "$log") ($((SECONDS - begin)) s)")
    return 0
  fi
  echo "$name: failing tests (whole output in $log):"
  failures "$log"
  local counts
  counts=$(grep -E 'tests passed, [0-9]+ tests failed' "$log" || echo "ctest did not finish")
  SUMMARY+=("$name: FAILED: $counts ($log)")
  STATUS=1
}

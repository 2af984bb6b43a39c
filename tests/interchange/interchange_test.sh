#!/usr/bin/env bash
# One table file, two systems. Usage:
#   interchange_test.sh LINUX_VTCTL LINUX_TABLE_DUMP WINE_RUN WINE_PREFIX WINDOWS_VTCTL WINDOWS_TABLE_DUMP
# Each system writes the sample database; the other one's vtctl verifies and repairs it clean,
# and both systems' table_dump read the same records from it. The two sample databases, written
# from the same arguments, hold the same records (only the random cloud passwords of "loc"
# differ). The Windows side writes into a folder with a name outside ASCII, so paths travel as
# wide-character names there. Exit status 77 (skipped) when the Linux programs are not built.
set -euo pipefail

linux_vtctl=$1 linux_dump=$2 wine_run=$3 wine_prefix=$4 windows_vtctl=$5 windows_dump=$6
for program in "$linux_vtctl" "$linux_dump"; do
  if [ ! -x "$program" ]; then
    echo "SKIPPED: $program is not built; run ./test.sh first (the Linux build)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-interchange-XXXXXX")
trap 'rm -rf "$work"' EXIT
linux_tables=$work/from-linux
windows_tables="$work/from-windows Zürich Ωμέγα"
sample_arguments=(--employees 6 --years 1 --end-date 2026-06-30 --block-size 8192)

# Wine sees the Linux root as drive Z:. Both programs keep their machine state in a sandbox.
on_linux() { VANTREL_SANDBOX=$work/linux-sandbox "$@"; }
on_windows() { VANTREL_SANDBOX="Z:$work/windows-sandbox" "$wine_run" "$wine_prefix" "$@" | tr -d '\r'; }

fail() {
  echo "FAILED: $*"
  exit 1
}

# verify and repair --no-backup of each table, by the given system's vtctl: exit status 0 and
# the closing line.
expect_clean() {
  local system=$1 folder=$2 command output
  for command in verify "repair --no-backup"; do
    # shellcheck disable=SC2086
    if ! output=$("$system" vtctl $command "$folder"); then
      echo "$output"
      fail "$system: vtctl $command $folder reported damage"
    fi
    grep -q "FINISHED PROCESSING ALL FILES" <<<"$output" || fail "$system: vtctl $command gave no closing line"
    [ "$(grep -c '^Working on' <<<"$output")" = 5 ] || { echo "$output"; fail "$system: vtctl $command saw no 5 tables"; }
  done
}

linux() {
  local program=$1
  shift
  case $program in
    vtctl) on_linux "$linux_vtctl" "$@" ;;
    dump) on_linux "$linux_dump" "$@" ;;
  esac
}

windows() {
  local program=$1 arguments=() argument
  shift
  for argument in "$@"; do
    case $argument in
      /*) arguments+=("Z:$argument") ;;
      *) arguments+=("$argument") ;;
    esac
  done
  case $program in
    vtctl) on_windows "$windows_vtctl" "${arguments[@]}" ;;
    dump) on_windows "$windows_dump" "${arguments[@]}" ;;
  esac
}

tables_of() { find "$1" -name '*.ff2' | sort; }

# Both systems' dumps of every table of a folder; they must be the same.
dump_both() {
  local folder=$1 name=$2 table
  mapfile -t tables < <(tables_of "$folder")
  [ "${#tables[@]}" = 5 ] || fail "$folder holds ${#tables[@]} tables, not 5"
  linux dump "${tables[@]}" >"$work/$name.linux.dump" || fail "the Linux table_dump cannot read $folder"
  windows dump "${tables[@]}" >"$work/$name.windows.dump" || fail "the Windows table_dump cannot read $folder"
  cmp -s "$work/$name.linux.dump" "$work/$name.windows.dump" ||
    { diff "$work/$name.linux.dump" "$work/$name.windows.dump" | head -20; fail "the systems read $folder differently"; }
  [ "$(grep -c '^table ' "$work/$name.linux.dump")" = 5 ] || fail "the dump of $folder is incomplete"
}

linux vtctl sample "$linux_tables" "${sample_arguments[@]}" >/dev/null || fail "the Linux vtctl sample failed"
windows vtctl sample "$windows_tables" "${sample_arguments[@]}" >/dev/null || fail "the Windows vtctl sample failed"
[ -f "$windows_tables/employees.ff2" ] || fail "the Windows vtctl wrote no employees.ff2 into \"$windows_tables\""

expect_clean windows "$linux_tables"
expect_clean linux "$windows_tables"
dump_both "$linux_tables" from-linux
dump_both "$windows_tables" from-windows

# The same arguments give the same records on both systems, except the passwords in "loc".
without_loc() { awk '/^table /{keep = ($2 != "loc.ff2:")} keep' "$1"; }
cmp -s <(without_loc "$work/from-linux.linux.dump") <(without_loc "$work/from-windows.linux.dump") ||
  fail "the two systems' sample databases hold different records"

# Without the backup library, the Windows vtctl repairs only when told to go without a backup.
status=0
windows vtctl repair "$linux_tables" >/dev/null 2>&1 || status=$?
[ "$status" = 4 ] || fail "the Windows vtctl repair without --no-backup gave status $status, not 4"

echo "Tables written on either system verify clean and read the same on the other."

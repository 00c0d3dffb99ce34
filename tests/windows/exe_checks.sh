#!/usr/bin/env bash
# flashbox.exe under wine, checked as a user runs it from a script: the
# commands for scripts over pipes on sim:, through a native receiver-sim
# (remote:) and through the native OpenOCD (openocd:). One case per call:
#   exe_checks.sh CASE FLASHBOX_EXE WINE NATIVE_BUILD_DIR SOURCE_DIR
# A case that needs a native program that is not there skips (status 77).
set -u
case_name=$1 exe=$2 wine=$3 native=$4 source=$5
wine_prefix=${WINEPREFIX:-$HOME/.wine}
work=$(mktemp -d "${TMPDIR:-/tmp}/flashbox-exe-XXXXXX")
children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

fail() { echo "FAIL ($case_name): $*" >&2; exit 1; }
# flashbox.exe ARGS...: status in $status, standard output in out, error in err.
fb() { "$wine" "$exe" "$@" >out 2>err </dev/null; status=$?; }
# The same with standard input from a file.
fb_from() { local input=$1; shift; "$wine" "$exe" "$@" >out 2>err <"$input"; status=$?; }
expect_status() { [ "$status" -eq "$1" ] || fail "status $status, expected $1 for: $2 ($(head -c 600 err))"; }
# Waits (at most 60 s) for a line matching a pattern in a file.
wait_for_line() {
  for _ in $(seq 600); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  fail "no line '$2' in $1: $(head -c 600 "$1")"
}
# A raw image of $1 KiB that no flash holds by chance, the same every run.
make_image() { awk -v n=$(($1 * 64)) 'BEGIN { for (i = 0; i < n; ++i) printf "%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c", i%251, 7, i%13, 1, 2, 3, i%7, 9, 0, 11, i%199, 13, 14, i%5, 16, 17 }' LC_ALL=C > image.bin
  [ "$(stat -c %s image.bin)" -eq $(($1 * 1024)) ] || fail "image not $1 KiB"; }

# receiver-sim on flash file served.bin; its port in $sim_port.
start_receiver_sim() {
  [ -x "$native/receiver-sim" ] || { echo "native receiver-sim not built in $native: skipped"; exit 77; }
  "$native/receiver-sim" --port 0 served.bin >sim.out 2>sim.err &
  children+=($!)
  wait_for_line sim.out '^port '
  sim_port=$(sed -n 's/^port \([0-9]*\).*/\1/p' sim.out | head -n1)
}

# The same job on a cable: program, verify, read back (to a file and to
# standard output, byte for byte), and a changed image found (status 3).
# The whole flash, or (slow cables) the 64 KiB block at BFC10000.
round_trip() {
  local cable=$1 flash=$2 kib=${3:-1024}
  local at=(--address BFC00000)
  [ "$kib" -eq 1024 ] || at=(--address BFC10000)
  make_image "$kib"
  fb --quiet --cable "$cable" program --raw "${at[@]}" image.bin; expect_status 0 "program"
  fb --quiet --cable "$cable" verify --raw "${at[@]}" image.bin; expect_status 0 "verify"
  fb_from image.bin --quiet --cable "$cable" verify --raw "${at[@]}" -; expect_status 0 "verify from standard input"
  fb --quiet --cable "$cable" read --raw "${at[@]}" --length "${kib}k" back.bin; expect_status 0 "read to a file"
  cmp -s image.bin back.bin || fail "the file read is not the image"
  fb --quiet --cable "$cable" read --raw "${at[@]}" --length "${kib}k" -; expect_status 0 "read to standard output"
  cmp -s image.bin out || fail "standard output is not the image byte for byte ($(stat -c %s out) bytes)"
  grep -q "^sha256: $(sha256sum image.bin | cut -c1-64)\$" err || fail "sha256 line: $(cat err)"
  grep -q "^crc32: " err || fail "no crc32 line: $(cat err)"
  printf '\x5a' | dd of=image.bin bs=1 seek=4097 conv=notrunc 2>/dev/null
  fb --quiet --cable "$cable" verify --raw "${at[@]}" image.bin; expect_status 3 "verify of another image"
  if [ -n "$flash" ]; then
    cmp -s back.bin "$flash" || fail "the flash file does not hold the image"
  fi
}

case $case_name in
sim_info)
  fb --cable sim:flash.bin info; expect_status 0 "info"
  grep -q '^idcode: 6139D06D ok' out || fail "info: $(cat out)"
  [ "$(stat -c %s flash.bin)" -eq 1048576 ] || fail "the new flash file is not 1 MiB"
  [ "$(ls)" = "$(printf 'err\nflash.bin\nout')" ] || fail "files left: $(ls | tr '\n' ' ')"
  ;;
sim_round_trip)
  round_trip sim:flash.bin flash.bin
  [ -z "$(ls -A | grep -v -x -e err -e out -e flash.bin -e image.bin -e back.bin)" ] || fail "files left: $(ls -A | tr '\n' ' ')"
  ;;
sim_output_kept_on_failure)
  # A read that fails (the flash file has the wrong size) leaves the output
  # file as it was: it is replaced whole or not at all.
  printf 'before' > kept.bin
  head -c 100 /dev/zero > small.bin
  fb --quiet --cable sim:small.bin read --raw kept.bin; expect_status 1 "read on a flash file of the wrong size"
  [ "$(cat kept.bin)" = before ] || fail "the output file changed"
  [ "$(wc -l < err)" -eq 1 ] || fail "not one line: $(cat err)"
  ;;
sim_file_in_use)
  # A second flashbox on the flash file of a job under way is refused in
  # one line; the job goes on and ends well.
  make_image 1024
  "$wine" "$exe" --cable sim:flash.bin program --raw image.bin >job.out 2>job.err </dev/null &
  job=$!
  children+=($job)
  wait_for_line job.err '^programa: bloque'
  fb --cable sim:flash.bin info; expect_status 1 "info on a flash file in use"
  [ "$(wc -l < err)" -eq 1 ] && grep -q 'ya esta en uso por otro flashbox' err || fail "second flashbox: $(cat err)"
  wait "$job"; job_status=$?; children=()
  [ "$job_status" -eq 0 ] || fail "the job under way: status $job_status: $(tail -n3 job.err)"
  cmp -s image.bin flash.bin || fail "the flash file does not hold the image"
  ;;
svf_job_matches_native)
  # The SVF job writes what the Linux build writes, byte for byte (no CR
  # added), but for the file's own name and the time it was made.
  [ -x "$native/flashbox" ] || { echo "native flashbox not built in $native: skipped"; exit 77; }
  make_image 64
  fb svf program --raw --address BFC10000 image.bin job.svf; expect_status 0 "svf program"
  "$native/flashbox" svf program --raw --address BFC10000 image.bin native.svf >/dev/null 2>&1 ||
    fail "the native svf program failed"
  cmp -s <(sed 's/job\.svf/NAME/; /UTC/d' job.svf) <(sed 's/native\.svf/NAME/; /UTC/d' native.svf) ||
    fail "the SVF differs from the native one: $(cmp <(sed 's/job\.svf/NAME/; /UTC/d' job.svf) <(sed 's/native\.svf/NAME/; /UTC/d' native.svf))"
  ;;
cables_this_build_lacks)
  for cable in parport ppdev:/dev/parport0 direct:378 ftdi; do
    fb --cable "$cable" info; expect_status 2 "--cable $cable"
    # One line, then the usage line every status 2 ends with.
    head -n1 err | grep -q '^flashbox: este flashbox se construyo sin \(el cable\|los cables\)' && [ "$(wc -l < err)" -eq 2 ] &&
      sed -n 2p err | grep -q '^Uso: flashbox' || fail "--cable $cable: $(cat err)"
  done
  ;;
remote_round_trip)
  start_receiver_sim
  round_trip "remote:127.0.0.1:$sim_port" "" 64
  ;;
remote_server_gone)
  start_receiver_sim
  kill "${children[0]}"; wait "${children[0]}" 2>/dev/null; children=()
  fb --cable "remote:127.0.0.1:$sim_port" info; expect_status 1 "remote: with no server"
  [ "$(wc -l < err)" -eq 1 ] && grep -q '^flashbox: ' err || fail "not one line: $(cat err)"
  ;;
openocd_round_trip)
  command -v openocd >/dev/null || { echo "openocd is not installed: skipped"; exit 77; }
  start_receiver_sim
  # The chunk files have Windows names (C:\users\...\Temp\flashbox-....svf):
  # the native OpenOCD's svf player is given them as wine keeps them on
  # this machine's disk, as an OpenOCD for Windows would read them.
  cat > wine-paths.cfg <<TCL
rename svf flashbox_native_svf
proc svf {args} {
    set native {}
    foreach a \$args {
        if {[regexp {^([A-Za-z]):\\\\(.*)\$} \$a -> drive rest]} {
            set a [file join [file normalize "$wine_prefix/dosdevices/[string tolower \$drive]:"] [string map {\\\\ /} \$rest]]
        }
        lappend native \$a
    }
    return [flashbox_native_svf {*}\$native]
}
TCL
  openocd -c "set RECEIVER_SIM_PORT $sim_port" -f "$source/openocd/receiver-sim.cfg" -f wine-paths.cfg \
    -c "tcl_port 0" -c "telnet_port disabled" -c "gdb_port disabled" >ocd.log 2>&1 </dev/null &
  children=($! "${children[@]}")
  wait_for_line ocd.log 'Listening on port [0-9]* for tcl connections'
  tcl_port=$(sed -n 's/.*Listening on port \([0-9]*\) for tcl connections.*/\1/p' ocd.log | head -n1)
  round_trip "openocd:127.0.0.1:$tcl_port" "" 64
  ;;
*) fail "no such case" ;;
esac
echo "ok ($case_name)"

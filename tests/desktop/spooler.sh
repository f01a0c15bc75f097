#!/usr/bin/env bash
# Prints through a real CUPS spooler: starts a private cupsd (its own configuration, spool and
# state folders, listening on a socket of its own only), first with no printer at all, then with
# a cups-pdf queue as the default printer, runs spooler_test against each, and stops it.
# Needs root (cupsd and the cups-pdf backend run as root); exits 77 elsewhere, but fails in CI.
set -euo pipefail
test_program=${1:?usage: $0 PATH-TO-SPOOLER-TEST}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
started=$EPOCHREALTIME

cannot_run() {
    if [ "${CI:-}" = true ]; then
        echo "FAIL: $* (CI must run this test)" >&2
        exit 1
    fi
    echo "SKIP: $*" >&2
    exit 77
}

[ "$(id -u)" -eq 0 ] || cannot_run "the spooler test needs root"
for tool in /usr/sbin/cupsd lpadmin lpstat ipptool pdftotext pdfinfo; do
    command -v "$tool" >/dev/null || cannot_run "$tool is missing; scripts/install-deps.sh installs it"
done
[ -x /usr/lib/cups/backend/cups-pdf ] || cannot_run "the cups-pdf backend is missing"

work=$(mktemp -d "${TMPDIR:-/tmp}/ordelo-spooler.XXXXXX")
# cups-pdf reads its settings from /etc/cups only, by the name in the queue's device address.
queue_name=ordelo-test-$(basename "$work" | tr -cd 'A-Za-z0-9')
pdf_conf=/etc/cups/cups-pdf-$queue_name.conf
cupsd_pid=""
cleanup() {
    local status=$?
    if [ -n "$cupsd_pid" ]; then
        kill "$cupsd_pid" 2>/dev/null || true
        wait "$cupsd_pid" 2>/dev/null || true
    fi
    if [ "$status" -ne 0 ] && [ -f "$work/log/error_log" ]; then
        echo "The spooler's log, its last lines:" >&2
        grep -E '^[EW] ' "$work/log/error_log" | tail -n 20 | sed 's/^/  /' >&2 || true
    fi
    rm -f "$pdf_conf"
    rm -rf "$work"
    awk -v start="$started" -v end="$EPOCHREALTIME" \
        'BEGIN { printf "spooler test: %s after %.1f s\n", ARGV[1], end - start }' \
        "$([ "$status" -eq 0 ] && echo PASS || echo FAILED)"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

mkdir -p "$work"/{conf/ppd,conf/ssl,spool,cache,state,log,out,pdf-spool}
# Filters run as lp and write their temporary files here, as in the system's own spool folder.
mkdir -m 1770 "$work/tmp"
chgrp lp "$work/tmp" "$work/spool"
chmod 710 "$work/spool"
chmod 755 "$work"
socket=$work/cups.sock
cat >"$work/conf/cups-files.conf" <<CONF
ServerRoot $work/conf
RequestRoot $work/spool
CacheDir $work/cache
StateDir $work/state
TempDir $work/tmp
AccessLog $work/log/access_log
ErrorLog $work/log/error_log
PageLog $work/log/page_log
User lp
Group lp
SystemGroup root
CONF
cat >"$work/conf/cupsd.conf" <<CONF
Listen $socket
LogLevel info
Browsing No
WebInterface No
PreserveJobHistory Yes
PreserveJobFiles No
MaxJobs 0
<Location />
  Order allow,deny
  Allow localhost
</Location>
CONF
cat >"$pdf_conf" <<CONF
Out $work/out
Spool $work/pdf-spool
Log $work/log
Grp root
CONF

/usr/sbin/cupsd -f -c "$work/conf/cupsd.conf" -s "$work/conf/cups-files.conf" \
    >"$work/log/cupsd.out" 2>&1 &
cupsd_pid=$!
export CUPS_SERVER=$socket
# lpstat -r succeeds while it says the scheduler is not running yet, so its words are what counts.
for _ in $(seq 100); do
    lpstat -r 2>/dev/null | grep -qx 'scheduler is running' && break
    kill -0 "$cupsd_pid" 2>/dev/null || cannot_run "cupsd did not start: $(cat "$work/log/cupsd.out")"
    sleep 0.1
done
lpstat -r | grep -qx 'scheduler is running' || cannot_run "cupsd does not answer on $socket"

# The spooler runs and knows no printer: Print and Printer setup refuse before any dialog.
env QT_QPA_PLATFORM=offscreen "$test_program" noPrinter

lpadmin -p "$queue_name" -E -v "cups-pdf:/$queue_name" \
    -P /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd 2>/dev/null
lpadmin -d "$queue_name"
lpstat -d | grep -qF "$queue_name" || { echo "FAIL: $queue_name is not the default printer" >&2; exit 1; }

# The socket's path goes into the printer's address with its slashes escaped.
uri=ipp://$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' \
    "$socket")/printers/$queue_name
env QT_QPA_PLATFORM=offscreen ORDELO_SPOOL_OUT="$work/out" ORDELO_SPOOL_URI="$uri" \
    ORDELO_SPOOL_JOB_TEST="$here/job.test" ORDELO_SPOOL_PRINTER="$queue_name" \
    "$test_program" printJob

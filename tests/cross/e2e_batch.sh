#!/usr/bin/env bash
# End-to-end batch of a Windows or OS/2 build against the scripted FTP server on 127.0.0.1:
# login, get, put, list, a failed critical command with its failure file, a log, and a second
# run that resumes from the failure file. Text files of these builds end their lines in CR LF.
#   e2e_batch.sh SERVER WORKDIR [RUNNER...] PELLUX
# RUNNER is e.g. wine for pellux.exe. Exits non-zero, naming each failed check.
set -uo pipefail

server=$(realpath "$1")
work=$(realpath -m "$2")
shift 2
run=("${@:1:$#-1}" "$(realpath "${!#}")")

failures=0
checks=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  checks=$((checks + 1))
  if "$@"; then return 0; fi
  failures=$((failures + 1))
  echo "FAILED: $what" >&2
}

rm -rf "$work"
mkdir -p "$work/root/pub" "$work/local"
printf 'hello\r\nworld\n' >"$work/root/pub/a.txt"
printf 'upload\nbytes\n' >"$work/local/up.txt"

"$server" --root "$work/root" --port-file "$work/port" </dev/null >"$work/server.out" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null' EXIT
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
if [ ! -s "$work/port" ]; then
  echo "FAILED: the scripted server did not start: $(cat "$work/server.out")" >&2
  exit 1
fi
port=$(cat "$work/port")
url="ftp://u:p@127.0.0.1:$port/pub"

cd "$work/local"
timeout 120 "${run[@]}" "$url" /cdelay:0 /ilog:session.log /cmdfail:resume.cmd /get:a.txt \
  /put:up.txt /list:listing.txt '/!get:missing.txt' /get:never.txt >first.out 2>first.err
first=$?
# Console text, with the status display's back-spaced counters and CR LF ends taken out.
console=$(tr -d '\r\b' <first.out)

check "first run: exit code 3 after the critical failure (was $first)" [ "$first" = 3 ]
check "get: the file arrives byte for byte" cmp -s a.txt "$work/root/pub/a.txt"
check "put: the file arrives byte for byte" cmp -s "$work/root/pub/up.txt" up.txt
check "list: the listing names both files" \
  bash -c 'grep -q " a.txt" listing.txt && grep -q " up.txt" listing.txt'
check "the critical command is reported" grep -q "RETR command failed; response = 550" <<<"$console"
check "the run aborts" grep -q "^Aborting further commands\.$" <<<"$console"
check "no command after the failure runs" test ! -e never.txt
check "the log path is made absolute although the log did not exist yet" \
  grep -Eq '^Logging to ([A-Za-z]:\\|/).*session\.log successfully initiated\.$' <<<"$console"

# The remote directory, the switches in effect, the local directory (in the build's own path
# form), then the remaining commands.
expected_failure_file=$'cwd:/pub\r\ntype:binary\r\npassive:yes\r\nrestart:yes\r\nupdate:no\r\n'
expected_failure_file+=$'chkdate:no\r\ntmstamp:yes\r\nutcstamp:no\r\nstatus:yes\r\nepsv:no\r\n'
expected_failure_file+=$'pipeline:no\r\n'
expected_failure_file+=$'!get:missing.txt\r\nget:never.txt\r\n'
check "failure file: the remaining commands and the state in CR LF text" \
  [ "$(sed '12d' resume.cmd | od -An -c)" = "$(printf '%s' "$expected_failure_file" | od -An -c)" ]
check "failure file: the local directory" grep -Eq $'^loccwd:([A-Za-z]:\\\\|/).*local\r$' resume.cmd

log_lines=$(tr -cd '\n' <session.log | wc -c)
log_crlf=$(grep -c $'\r$' session.log)
check "log: every line ends in CR LF ($log_crlf of $log_lines)" \
  [ "$log_lines" -gt 10 -a "$log_lines" = "$log_crlf" ]
check "log: the failed command's entry" \
  grep -q $'^Execution failed: FTP command failure (server response = 550)\r$' session.log
check "log: the abort entry" \
  grep -Eq $'^\\[[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]{2} [0-9:]{8} [0-9]{4}\\] - Abort due to critical command failure\\.\r$' \
  session.log
check "log: the end of the session" grep -q $'\\] - End of session\\.\r$' session.log

# The failure file, CR LF and all, is read back as a command file.
printf 'found\n' >"$work/root/pub/missing.txt"
printf 'later\n' >"$work/root/pub/never.txt"
timeout 120 "${run[@]}" "ftp://u:p@127.0.0.1:$port/" /cdelay:0 /cmd:resume.cmd \
  >second.out 2>second.err
second=$?
check "second run: exit code 0 (was $second)" [ "$second" = 0 ]
check "second run: the failed file is fetched" cmp -s missing.txt "$work/root/pub/missing.txt"
check "second run: the remaining file is fetched" cmp -s never.txt "$work/root/pub/never.txt"
check "second run: fourteen commands were read from the failure file" \
  grep -q "Complete success: 14 command(s) added." <<<"$(tr -d '\r\b' <second.out)"
check "second run: the local directory is restored" \
  grep -Eq '^Changing local directory to ".*local"\.\.\. Done$' <<<"$(tr -d '\r\b' <second.out)"

# A failure-file name beyond the build's limit is cut to it (directories keep each part short).
limit=${PELLUX_E2E_FAILURE_FILE_LIMIT:-0}
long_dir=$(printf 'd%.0s' $(seq 100))/$(printf 'e%.0s' $(seq 100))
mkdir -p "$long_dir"
long_name="$long_dir/$(printf 'f%.0s' $(seq 100))"
timeout 120 "${run[@]}" "$url" /cdelay:0 "/cmdfail:$long_name" '/!get:absent.txt' /pwd \
  >long.out 2>long.err
check "failure-file limit given to the test (was '$limit')" [ "$limit" -gt 202 ]
check "failure file: the name is cut to $limit characters" \
  [ -f "${long_name:0:$limit}" -a ! -e "${long_name:0:$((limit + 1))}" ]

# An interrupt while the batch sleeps: "User abort." with the build's one line break after
# it, exit code 2, and the abort in the log. Only the program started here is signalled.
"${run[@]}" "$url" /cdelay:0 /ilog:abort.log /sleep:30 >abort.out 2>abort.err &
pellux_pid=$!
for _ in $(seq 100); do grep -q "Sleeping" abort.out 2>/dev/null && break; sleep 0.1; done
kill -INT "$pellux_pid"
for _ in $(seq 100); do kill -0 "$pellux_pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$pellux_pid" 2>/dev/null
wait "$pellux_pid"
aborted=$?
check "interrupt: exit code 2 (was $aborted)" [ "$aborted" = 2 ]
check "interrupt: one line break after \"User abort.\" and nothing more" \
  [ "$(tr -d '\r' <abort.out | tail -c 12 | od -An -c)" = "$(printf 'User abort.\n' | od -An -c)" ]
check "interrupt: the abort entry in the log" grep -q $'\\] - User abort\\.\r$' abort.log

# IPv6: a second server on ::1, every transfer over EPSV and EPRT. Where this build's runner
# has no IPv6 (the connection to ::1 fails), the same batch goes to a server on 127.0.0.1 with
# EPSV and EPRT forced by PELLUX_EPSV, so the extended commands are tested all the same.
extended_run() {  # extended_run ADDRESS URL-HOST [ENVIRONMENT...]: the batch against a new server
  local address=$1 host=$2
  shift 2
  rm -f "$work/port6" "$work/transcript6" "$work/root/pub/up6.txt" "$work/root/pub/up6b.txt"
  "$server" --root "$work/root" --address "$address" --port-file "$work/port6" \
    --transcript "$work/transcript6" </dev/null >"$work/server6.out" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do [ -s "$work/port6" ] && break; sleep 0.1; done
  port6=$(cat "$work/port6" 2>/dev/null)
  env "$@" timeout 120 "${run[@]}" "ftp://u:p@$host:$port6/pub" /cdelay:0 /get:a.txt=a6.txt \
    /put:up.txt=up6.txt /passive:no /get:a.txt=b6.txt /put:up.txt=up6b.txt >ipv6.out 2>ipv6.err
  extended=$?
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
extended_run ::1 "[::1]"
if grep -q "^Connecting to host \[::1\] on port $port6\.\.\. Done" <<<"$(tr -d '\r' <ipv6.out)"; then
  echo "e2e batch: IPv6 on ::1"
  eprt="EPRT |2|::1|"
else
  echo "e2e batch: no IPv6 under this runner; EPSV and EPRT forced on 127.0.0.1"
  extended_run 127.0.0.1 127.0.0.1 PELLUX_EPSV=1
  eprt="EPRT |1|127.0.0.1|"
fi
check "extended commands: exit code 0 (was $extended)" [ "$extended" = 0 ]
check "extended commands: both downloads arrive" \
  bash -c 'cmp -s a6.txt "$0" && cmp -s b6.txt "$0"' "$work/root/pub/a.txt"
check "extended commands: both uploads arrive" \
  bash -c 'cmp -s "$0/up6.txt" up.txt && cmp -s "$0/up6b.txt" up.txt' "$work/root/pub"
check "extended commands: two EPSV and two EPRT, never PASV or PORT" bash -c \
  '[ "$(grep -c "^EPSV$" "$0")" = 2 ] && [ "$(grep -cF "$1" "$0")" = 2 ] &&
   ! grep -q "^PASV\|^PORT" "$0"' "$work/transcript6" "$eprt"

# These builds have no TLS: both TLS schemes are refused before any connection is made.
for scheme in ftpes ftps; do
  timeout 120 "${run[@]}" "$scheme://u:p@127.0.0.1:$port/pub" /cdelay:0 /get:a.txt \
    >tls.out 2>tls.err
  refused=$?
  check "$scheme: exit code 1 (was $refused)" [ "$refused" = 1 ]
  check "$scheme: refused with the build's message and nothing else" \
    [ "$(tr -d '\r' <tls.out | tail -n 2)" = $'\nTLS is not available in this build.' ]
  check "$scheme: no connection attempt" bash -c "! grep -q 'Connecting to host' tls.out"
done

# With the server gone its port refuses: reported at once, not after the connection time-out.
kill "$server_pid" 2>/dev/null
wait "$server_pid" 2>/dev/null
started=$(date +%s)
timeout 120 "${run[@]}" "$url" /cdelay:0 /ctimeout:30 /pwd >third.out 2>third.err
third=$?
took=$(($(date +%s) - started))
check "refused: exit code 1 (was $third)" [ "$third" = 1 ]
check "refused: reported as such" grep -q "^Connection refused\.$" <<<"$(tr -d '\r' <third.out)"
check "refused: at once, not after the time-out (${took} s)" [ "$took" -lt 10 ]

if [ "$failures" -gt 0 ]; then
  echo "--- first run output:" >&2
  tr -d '\b' <first.out >&2
  cat first.err >&2
  echo "--- second run output:" >&2
  tr -d '\b' <second.out >&2
  echo "--- interrupted run output:" >&2
  od -c abort.out | tail -4 >&2
  echo "--- third run output:" >&2
  cat third.out third.err >&2
  echo "--- extended commands run output:" >&2
  tr -d '\b' <ipv6.out >&2
  cat ipv6.err >&2
fi
echo "e2e batch: $((checks - failures)) passed, $failures failed"
[ "$failures" = 0 ]

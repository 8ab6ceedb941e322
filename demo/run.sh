#!/usr/bin/env bash
# Builds pellux and runs a demonstration batch against the project's own FTP server, which
# serves a scratch folder on 127.0.0.1. Everything the run leaves is in demo-output/.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

# The build dependency beyond the compiler and GoogleTest: the header-only JSON library.
if [ ! -f /usr/include/nlohmann/json.hpp ]; then
  echo "Installing nlohmann-json3-dev..."
  bash tests/install-packages.sh nlohmann-json3-dev
fi
echo "Building pellux and the local test server..."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target pellux scripted_ftp_server >/dev/null

out=$top/demo-output
rm -rf "$out"
mkdir -p "$out/server/incoming" "$out/client"
printf 'Quarterly figures\r\nnorth 120\r\nsouth 98\r\n' > "$out/server/report.txt"
head -c 300000 /dev/urandom > "$out/server/firmware.bin"
printf 'uploaded by pellux\n' > "$out/client/notes.txt"

server=$(find build -name scripted_ftp_server -type f -perm -u+x | head -n 1)
"$server" --root "$out/server" --port-file "$out/port" </dev/null >"$out/server.log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$out/port" ] && break; sleep 0.05; done
port=$(cat "$out/port")

cd "$out/client"
set -x
"$top/build/pellux" "ftp://demo:demo@127.0.0.1:$port/" /ilog:session.log /cmdfail:remaining.cmd \
  /get:report.txt /type:ascii /get:report.txt=report-ascii.txt /type:binary /get:firmware.bin \
  /put:notes.txt=incoming/notes.txt /list:listing.txt /rcmd:NOOP=200=noop-reply.txt \
  /!get:missing.txt /get:never-reached.txt && status=0 || status=$?
set +x
cd "$top"

echo
echo "pellux ended with exit code $status (3: a critical command failed and the run stopped)."
echo "Everything the run left is in $out:"
echo "  client/report.txt, client/report-ascii.txt, client/firmware.bin  downloaded files"
echo "  server/incoming/notes.txt                                         the uploaded file"
echo "  client/listing.txt                                                the directory listing"
echo "  client/noop-reply.txt                                             the reply to NOOP"
echo "  client/session.log                                                the session log"
echo "  client/remaining.cmd                                              the commands not run"
echo
echo "--- client/remaining.cmd (load it with /cmd:remaining.cmd to resume the batch)"
cat "$out/client/remaining.cmd"
echo "--- client/session.log"
cat "$out/client/session.log"

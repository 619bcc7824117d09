#!/usr/bin/env bash
# The FTP server of the tests: pyftpdlib on 127.0.0.1, a free port, one user
# and a temporary root. `ftp.sh start` starts it, appends what the tests need
# to know (TILLANT_FTP_PORT, _USER, _PASSWORD, _ROOT) to the file named by
# TILLANT_SERVER_ENV, and prints the command that stops it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ "${1:-}" = start ] || { echo "usage: ftp.sh start" >&2; exit 2; }

root=$(mktemp -d /tmp/tillant-ftp.XXXXXX)
mkdir -p "$root/files"
user=tillant
password="ftp-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
portfile="$root/port"
/usr/bin/python3 "$here/ftpd.py" "$root/files" "$user" "$password" "$portfile" >"$root/server.log" 2>&1 &
pid=$!
for _ in $(seq 1 600); do
  [ -s "$portfile" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$root/server.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$portfile" ] || { echo "ftp.sh: the server did not start" >&2; kill "$pid"; exit 1; }
port=$(cat "$portfile")
if [ -n "${TILLANT_SERVER_ENV:-}" ]; then
  {
    echo "TILLANT_FTP_PORT=$port"
    echo "TILLANT_FTP_USER=$user"
    echo "TILLANT_FTP_PASSWORD=$password"
    echo "TILLANT_FTP_ROOT=$root/files"
  } >>"$TILLANT_SERVER_ENV"
fi
echo "kill $pid; rm -rf '$root'"

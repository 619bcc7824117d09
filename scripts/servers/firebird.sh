#!/usr/bin/env bash
# The central database of the tests: the Firebird server that
# scripts/install-deps installed, on 127.0.0.1, with a fresh database in code
# page WIN1257 holding the tables the cash desk reads and writes, and a user
# of its own with a generated password. `firebird.sh start` starts it,
# appends TILLANT_FB_* lines (address, database, user, password) to the file
# named by TILLANT_SERVER_ENV, and prints the command that stops it.
set -euo pipefail
[ "${1:-}" = start ] || { echo "usage: firebird.sh start" >&2; exit 2; }

port_open() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

started=0
if ! port_open; then
  /etc/init.d/firebird3.0 start >/dev/null 2>&1 || true
  started=1
  for _ in $(seq 1 600); do port_open && break; sleep 0.1; done
  port_open || { echo "firebird.sh: the server did not start" >&2; exit 1; }
fi

# The SYSDBA password the package was installed with.
sysdba="${TILLANT_FB_PASSWORD:-}"
if [ -z "$sysdba" ] && [ -r /etc/firebird/3.0/SYSDBA.password ]; then
  sysdba=$(sed -n 's/^ISC_PASSWORD="\?\([^"]*\)"\?$/\1/p' /etc/firebird/3.0/SYSDBA.password)
fi
sysdba="${sysdba:-masterkey}"

dir=$(mktemp -d /tmp/tillant-fb.XXXXXX)
chmod 755 "$dir"
chown firebird:firebird "$dir"
db="$dir/shop.fdb"
# The installations use 8 letters and digits.
user="VORNT$(od -An -N3 -tu1 /dev/urandom | tr -d ' \n' | cut -c1-3)"
password="$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n' | cut -c1-8)"

isql-fb -q -user SYSDBA -password "$sysdba" >"$dir/create.log" 2>&1 <<SQL
CREATE DATABASE '127.0.0.1:$db' DEFAULT CHARACTER SET WIN1257;
CREATE TABLE REST (ID_COD INTEGER, ID_CLIENT INTEGER, QUANTITY NUMERIC(15,3));
CREATE TABLE goods (id INTEGER, id_doc INTEGER, id_cod INTEGER, dir INTEGER, quantity NUMERIC(15,3));
CREATE TABLE documents (id INTEGER, dtype INTEGER, id_sender INTEGER, passed INTEGER, reg_date TIMESTAMP);
CREATE TABLE repoptions (Enabled INTEGER, working INTEGER, badbase INTEGER);
CREATE TABLE clients (id INTEGER NOT NULL PRIMARY KEY, cod VARCHAR(20), name VARCHAR(100), reg_cod VARCHAR(30), lv_cod VARCHAR(30));
CREATE TABLE clientaddress (id_client INTEGER, address VARCHAR(200), flag_default SMALLINT);
CREATE TABLE clients_map (id_group INTEGER, id_client INTEGER);
CREATE GENERATOR GEN_CLIENTS_ID;
CREATE USER $user PASSWORD '$password';
GRANT ALL ON REST TO $user;
GRANT ALL ON goods TO $user;
GRANT ALL ON documents TO $user;
GRANT ALL ON repoptions TO $user;
GRANT ALL ON clients TO $user;
GRANT ALL ON clientaddress TO $user;
GRANT ALL ON clients_map TO $user;
GRANT USAGE ON GENERATOR GEN_CLIENTS_ID TO $user;
COMMIT;
SQL
if [ -n "${TILLANT_SERVER_ENV:-}" ]; then
  {
    echo "TILLANT_FB_ADDRESS=127.0.0.1"
    echo "TILLANT_FB_DATABASE=$db"
    echo "TILLANT_FB_USER=$user"
    echo "TILLANT_FB_PASSWORD_USER=$password"
    echo "TILLANT_FB_SYSDBA_PASSWORD=$sysdba"
  } >>"$TILLANT_SERVER_ENV"
fi
stop="echo 'DROP USER $user; COMMIT;' | isql-fb -q -user SYSDBA -password '$sysdba' '127.0.0.1:$db' >/dev/null 2>&1; rm -rf '$dir'"
[ "$started" = 1 ] && stop="$stop; /etc/init.d/firebird3.0 stop >/dev/null 2>&1"
echo "$stop"

#!/usr/bin/env bash
# Runs a command beside a throwaway PostgreSQL cluster of its own:
#   scripts/postgres.sh COMMAND [ARG...]
# The cluster lives in a new temporary folder, listens only on a Unix socket there, keeps no
# data safe (fsync off: it is thrown away), and is stopped and removed when the command ends,
# however it ends. The command sees its address in PLURO_TEST_POSTGRES (a libpq address), which
# the storage tests read to run a second time on PostgreSQL. Run as root, the cluster runs as
# the unprivileged user `nobody` (PostgreSQL refuses to run as root).
# When PostgreSQL cannot be started, the command still runs, without the variable, after a
# message that says why: the PostgreSQL runs then report themselves skipped.
# Answers the command's exit status.
set -uo pipefail

if (($# == 0)); then
  echo "usage: scripts/postgres.sh COMMAND [ARG...]" >&2
  exit 2
fi

bin=""
for candidate in /usr/lib/postgresql/*/bin; do
  [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ] && bin="$candidate"
done
if [ -z "$bin" ]; then
  echo "==> PostgreSQL runs skipped: no PostgreSQL server is installed (Debian's postgresql-15 brings it)"
  unset PLURO_TEST_POSTGRES
  exec "$@"
fi

as_owner=()
owner="$(id -un)"
if [ "$(id -u)" -eq 0 ]; then
  owner=nobody
  as_owner=(runuser -u "$owner" --)
fi

folder="$(mktemp -d "${TMPDIR:-/tmp}/pluro-postgres.XXXXXX")"
cleanup() {
  if [ -f "$folder/data/postmaster.pid" ]; then
    "${as_owner[@]}" "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1
  fi
  rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
[ "$(id -u)" -ne 0 ] || chown "$owner" "$folder"

started=false
if "${as_owner[@]}" "$bin/initdb" -D "$folder/data" -U pluro --auth=trust -E UTF8 --locale=C --no-sync \
  >"$folder/initdb.log" 2>&1; then
  # The storage tests run in parallel, each with a few connections of its own.
  if "${as_owner[@]}" "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 start \
    -o "-c listen_addresses='' -c unix_socket_directories='$folder' -c fsync=off -c synchronous_commit=off \
        -c full_page_writes=off -c max_connections=400 -c shared_buffers=64MB" >/dev/null 2>&1; then
    started=true
  fi
fi
if ! $started; then
  echo "==> PostgreSQL runs skipped: the throwaway cluster did not start:"
  tail -n 20 "$folder/initdb.log" "$folder/server.log" 2>/dev/null | sed 's/^/    /'
  unset PLURO_TEST_POSTGRES
  "$@"
  exit $?
fi

export PLURO_TEST_POSTGRES="postgresql://pluro@/postgres?host=$folder"
echo "==> A throwaway PostgreSQL cluster runs for the tests ($PLURO_TEST_POSTGRES)"
"$@"

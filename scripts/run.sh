#!/usr/bin/env bash
# Builds Orlumo and starts it; arguments go to the application.
# With no office server configured (ORLUMO_SERVER_URL, or serverBaseUrl in the settings), it first
# starts the local stand-in office server and Google endpoints on loopback under a local test CA,
# points the application's settings at them (server address, key, pinned CA folder, Google
# addresses) and, when the application exits, stops them and puts those settings back.
# ORLUMO_SERVER_URL=https://... stores that address as the server and starts no stand-in.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
configure -DORLUMO_BUILD_TESTS=OFF -DORLUMO_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" --target orlumo office_server orlumo_settings -j "$JOBS"
app="$BUILD_DIR/orlumo"
settings="$BUILD_DIR/orlumo_settings"

if [ -n "${ORLUMO_SERVER_URL:-}" ]; then
  "$settings" set serverBaseUrl "$ORLUMO_SERVER_URL"
  exec "$app" "$@"
fi

if [ -n "${ORLUMO_HOME:-}" ]; then
  state="$ORLUMO_HOME/stand-in"
else
  state="${XDG_DATA_HOME:-$HOME/.local/share}/orlumo-stand-in"
fi
configured="$("$settings" get serverBaseUrl || true)"
ours="$(cat "$state/server_url" 2>/dev/null || true)"
# An address left by an earlier run of this script that did not get to clean up counts as none.
if [ -n "$configured" ] && [ "$configured" != "$ours" ]; then
  exec "$app" "$@"
fi

keys=(serverBaseUrl applicationKey pinned_certificates_folder added_system_authorities_folder google_authorize_url google_token_url
  google_userinfo_url google_drive_base_url google_client_config_path update_signing_public_key)
declare -A previous=()
if [ -z "$configured" ]; then
  for k in "${keys[@]}"; do
    if v="$("$settings" get "$k")"; then previous[$k]="$v"; fi
  done
fi

mkdir -p "$state"
"$ROOT/scripts/make-test-ca.sh" "$state/ca"
# The stand-in signs the update packages it offers with a test key of its own, never the maker's; the
# application checks them against its public half while the stand-in runs.
signing="$state/update-signing.key"
if [ ! -s "$signing" ]; then
  (umask 077 && openssl genpkey -algorithm ed25519 -out "$signing")
fi
signing_public="$(openssl pkey -in "$signing" -pubout -outform DER | tail -c 32 | base64)"
log="$state/office_server.log"
# The home's owner administrators are the stand-in's administrators too, so the admin pages work here.
admins=()
while IFS= read -r email; do
  [ -n "$email" ] && admins+=(--admin "$email")
done < <("$settings" get ownerAdminEmails || true)
"$BUILD_DIR/office_server" --data "$state/data" --tls "$state/ca/server.pem" "$state/ca/server.key" "${admins[@]}" \
  --update-signing-key "$signing" \
  >"$state/listening" 2>>"$log" &
server_pid=$!

cleanup() {
  set +e # put everything back even when one step fails
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  for k in "${keys[@]}"; do
    if [ -n "${previous[$k]+set}" ]; then
      printf '%s\n' "${previous[$k]}" | "$settings" set "$k" -
    else
      "$settings" remove "$k"
    fi
  done
  rm -f "$state/server_url"
}
trap cleanup EXIT

for _ in $(seq 100); do
  grep -q '^listening' "$state/listening" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
line="$(grep '^listening' "$state/listening" || true)"
if [ -z "$line" ]; then
  echo "run.sh: the stand-in office server did not start; see $log" >&2
  exit 1
fi
office="$(sed -n 's/.*office=\([^ ]*\).*/\1/p' <<<"$line")"
google="$(sed -n 's/.*google=\([^ ]*\).*/\1/p' <<<"$line")"

printf '%s\n' "$office" >"$state/server_url"
"$settings" set serverBaseUrl "$office"
"$settings" set applicationKey - <"$state/data/application_key"
"$settings" set pinned_certificates_folder "$state/ca/pinned"
# The clients that verify against the system's set (sync, updates, the assistant) get the test CA too.
"$settings" set added_system_authorities_folder "$state/ca/pinned"
"$settings" set google_authorize_url "$google/o/oauth2/v2/auth"
"$settings" set google_token_url "$google/token"
"$settings" set google_userinfo_url "$google/oauth2/v2/userinfo"
"$settings" set google_drive_base_url "$google"
"$settings" set update_signing_public_key "$signing_public"
# The stand-in takes any client; the real configuration is never used against it.
printf '{"web":{"client_id":"orlumo-stand-in.apps","client_secret":"stand-in"}}\n' >"$state/google_client_secret.json"
"$settings" set google_client_config_path "$state/google_client_secret.json"
echo "run.sh: no office server configured, so the local stand-ins run: office server $office (CA $state/ca/pinned), Google endpoints $google; data in $state; they stop when Orlumo exits"

"$app" "$@"

#!/usr/bin/env bash
# The installed module reaches an HTTPS auth host on loopback and verifies it against the host's CA store:
# trusted through SSL_CERT_FILE, the host's answer reaches the players; with the
# store alone (which does not know this peer's certificate), the handshake fails and the player is marked
# as not authenticated; trusted but named by another host name than its certificate's, it is refused too,
# and so is a trusted peer that speaks nothing newer than TLS 1.1, one whose certificate, issued by a
# trusted authority, has a short key or a SHA-1 signature, and one named by an address that its
# certificate spells only as dNSName entries.
#   check_https.sh <tesmar-sim> <installed module> <https_peer> <openssl> <work dir>
set -euo pipefail
sim=$1 module=$2 peer=$3 openssl=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
cd "$work"

"$openssl" req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 -keyout key.pem -out cert.pem 2>openssl.log
line='Loopback league over HTTPS'
body=$(printf '%s' "$line" | base64)

peer_pid=
stop_peer() {
    if [ -n "$peer_pid" ]; then
        kill "$peer_pid" 2>/dev/null || true
        wait "$peer_pid" 2>/dev/null || true
        peer_pid=
    fi
}
trap stop_peer EXIT

# run <name> <host> [VAR=value ...]: the peer and one real-time run of the server against it, naming the
# peer by <host>. $peer_options go to the peer. The server is told to quit once alice has the auth host's
# verdict and the peer has logged the connection (or after 60 s), so a loaded machine only makes it slower.
peer_options=()
run() {
    local name=$1 host=$2 port=
    shift 2
    "$peer" cert.pem key.pem "$body" 60 "${peer_options[@]}" >"$name.peer" 2>&1 &
    peer_pid=$!
    for _ in $(seq 100); do
        port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$name.peer")
        [ -n "$port" ] && break
        sleep 0.05
    done
    [ -n "$port" ] || { echo "the HTTPS peer did not start:"; cat "$name.peer"; exit 1; }
    # Naming the auth host once alice is in posts her at once.
    printf '%s\n' "at 0.1 join alice steam=STEAM_0:1:1234 team=t" \
        "at 1 console ts_authhost https://$host:$port/league/auth.php" >"$name.scenario"
    rm -f console.fifo
    mkfifo console.fifo
    env -u SSL_CERT_FILE -u SSL_CERT_DIR "$@" "$sim" --port 0 --plugin "$module" --scenario "$name.scenario" \
        --transcripts +ts_warmode 1 <console.fifo >"$name.out" 2>&1 &
    local sim_pid=$!
    exec 3>console.fifo
    for _ in $(seq 600); do
        grep -Eq "^\[alice\] chat: .*($line|Unable to authenticate with auth-host)" "$name.out" &&
            grep -Eq '^(request|handshake failed): ' "$name.peer" && break
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo quit >&3
    exec 3>&-
    wait "$sim_pid" || { echo "tesmar-sim failed:"; cat "$name.out"; exit 1; }
    stop_peer
}

fail() {
    echo "$1"
    echo "== tesmar-sim ($2)"
    cat "$2.out"
    echo "== peer"
    cat "$2.peer"
    exit 1
}

run trusted 127.0.0.1 "SSL_CERT_FILE=$work/cert.pem"
grep -q '^request: POST /league/auth.php HTTP/1.1$' trusted.peer || fail "the peer got no request" trusted
grep -q "^\[alice\] chat: .*$line" trusted.out || fail "the host's answer did not reach alice" trusted

run untrusted 127.0.0.1
grep -q '^handshake failed: .*unknown ca' untrusted.peer || fail "the module did not refuse the peer" untrusted
grep -q '^\[alice\] chat: .*Unable to authenticate with auth-host' untrusted.out ||
    fail "alice was not marked as not authenticated" untrusted
if grep -q "$line" untrusted.out; then fail "an unverified peer's answer reached the players" untrusted; fi
# The certificate is for 127.0.0.1 only; libcurl resolves localhost to it by itself.
run wrongname localhost "SSL_CERT_FILE=$work/cert.pem"
grep -q '^handshake failed: ' wrongname.peer || fail "the module did not refuse a peer of another name" wrongname
grep -q '^\[alice\] chat: .*Unable to authenticate with auth-host' wrongname.out ||
    fail "alice was not marked as not authenticated" wrongname
if grep -q "$line" wrongname.out; then fail "the answer of a peer of another name reached the players" wrongname; fi
peer_options=(tls1.1)
run tls11 127.0.0.1 "SSL_CERT_FILE=$work/cert.pem"
grep -q '^handshake failed: .*alert protocol version' tls11.peer ||
    fail "the module did not refuse a peer that speaks TLS 1.1" tls11
if grep -q "$line" tls11.out; then fail "the answer of a TLS 1.1 peer reached the players" tls11; fi

# A trusted authority's certificates that no client should accept any more: a 1024-bit RSA key, and a
# SHA-1 signature.
"$openssl" req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=Loopback-CA \
    -keyout ca-key.pem -out ca.pem 2>>openssl.log
weak_leaf() { # weak_leaf <name> <key options...> -- <signing options...>
    local name=$1
    shift
    local key=()
    while [ "$1" != -- ]; do key+=("$1"); shift; done
    shift
    "$openssl" req -new -newkey "${key[@]}" -nodes -subj /CN=127.0.0.1 -keyout "$name-key.pem" \
        -out "$name.csr" 2>>openssl.log
    printf 'subjectAltName=IP:127.0.0.1\n' >"$name.ext"
    "$openssl" x509 -req -in "$name.csr" -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 2 \
        -extfile "$name.ext" "$@" -out "$name-leaf.pem" 2>>openssl.log
    cat "$name-leaf.pem" ca.pem >"$name-chain.pem"
}
weak_leaf rsa1024 rsa:1024 -- -sha256
weak_leaf sha1 ec -pkeyopt ec_paramgen_curve:prime256v1 -- -sha1
peer_options=(weak)
for weak in rsa1024 sha1; do
    cp "$weak-chain.pem" cert.pem
    cp "$weak-key.pem" key.pem
    run "$weak" 127.0.0.1 "SSL_CERT_FILE=$work/ca.pem"
    grep -q '^handshake failed: ' "$weak.peer" || fail "the module did not refuse a peer of a $weak certificate" "$weak"
    if grep -q "$line" "$weak.out"; then fail "the answer of a peer of a $weak certificate reached the players" "$weak"; fi
done
# A peer named by its address is matched against the iPAddress entries of its certificate only: dNSName
# entries that spell the address, or a wildcard that covers it, name no address.
"$openssl" req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext 'subjectAltName=DNS:127.0.0.1,DNS:*.0.0.1' -keyout key.pem -out cert.pem 2>>openssl.log
peer_options=()
run dnsname 127.0.0.1 "SSL_CERT_FILE=$work/cert.pem"
grep -q '^handshake failed: ' dnsname.peer || fail "the module matched an address against dNSName entries" dnsname
if grep -q "$line" dnsname.out; then
    fail "the answer of a peer named by an address its certificate does not hold reached the players" dnsname
fi
echo "HTTPS: a trusted peer answers; an unknown one, one of another name, one of TLS 1.1, ones of weak" \
    "certificates and one whose address only dNSName entries spell are refused"

#!/bin/sh
# quarn-web-server from outside: started with a certificate made by openssl, asked by
# curl over HTTP, HTTPS and as a proxy, then ended by SIGTERM. The port file, the
# answers, the log and the exit status are checked.
set -eu
server="$1"
work=$(mktemp -d)
pid=""
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
"$server" --port-file "$work/ports" --log "$work/log" --cert "$work/cert.pem" --key "$work/key.pem" &
pid=$!
# The port file is written once both servers listen.
until [ -s "$work/ports" ] && [ "$(wc -l <"$work/ports")" -eq 2 ]; do
    kill -0 "$pid" 2>/dev/null || fail "the server ended before writing its ports"
    sleep 0.05
done
http=$(sed -n 's/^http \([0-9]*\)$/\1/p' "$work/ports")
https=$(sed -n 's/^https \([0-9]*\)$/\1/p' "$work/ports")
[ -n "$http" ] && [ -n "$https" ] || fail "port file: $(cat "$work/ports")"

get() { curl -sS --noproxy '*' "$@"; }
[ "$(get "http://127.0.0.1:$http/get")" = "hello from quarn-web-server" ] || fail "GET"
[ "$(get -d 'a=1&b=2' "http://127.0.0.1:$http/post")" = "a=1&b=2" ] || fail "POST echo"
[ "$(get -L "http://127.0.0.1:$http/redirect/3")" = "hello from quarn-web-server" ] || fail "redirect chain"
[ "$(get -o /dev/null -w '%{http_code}' "http://127.0.0.1:$http/nothing")" = 404 ] || fail "404"
[ "$(get -I -o /dev/null -w '%{http_code}' "http://127.0.0.1:$http/get")" = 200 ] || fail "HEAD"
[ "$(get "http://127.0.0.1:$http/stream" | wc -c)" -eq 262144 ] || fail "chunked stream"
get "http://127.0.0.1:$http/texture" | head -c 8 | od -An -c | grep -q 'P   N   G' || fail "PNG signature"
[ "$(get --cacert "$work/cert.pem" "https://127.0.0.1:$https/get")" = "hello from quarn-web-server" ] || fail "HTTPS"
[ "$(curl -sS -x "http://user:secret@127.0.0.1:$http" "http://127.0.0.1:$http/get")" = "hello from quarn-web-server" ] || fail "as a proxy"
# The held request ends when its time-out does; the server answers others meanwhile.
[ "$(get -m 1 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$http/timeout" 2>/dev/null || true)" = 000 ] || fail "time-out held"

grep -q '^GET /get$' "$work/log" || fail "request line logged"
grep -q '^POST /post$' "$work/log" || fail "POST line logged"
grep -q '^a=1&b=2$' "$work/log" || fail "POST body logged"
grep -q '^GET /redirect/1$' "$work/log" || fail "redirect hops logged"
grep -q "^GET http://127.0.0.1:$http/get$" "$work/log" || fail "proxy request line logged"
grep -q '^User-Agent: curl/' "$work/log" || fail "headers logged"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
echo "quarn-web-server: all checks passed"

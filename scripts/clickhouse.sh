#!/usr/bin/env bash
# Two clickhouse-server processes of Debian's package, the two shards of the cluster "kalvera", on free
# loopback ports, with their configs, data and logs inside a build folder:
#   scripts/clickhouse.sh up BUILD_DIR     starts them and waits until each answers; prints the addresses
#   scripts/clickhouse.sh down BUILD_DIR   stops them by their process ids
#   scripts/clickhouse.sh env BUILD_DIR    prints the addresses of running servers (KV_CH_URLS=...)
#   scripts/clickhouse.sh stop-shard BUILD_DIR N, start-shard BUILD_DIR N   one of them (1 or 2), for the
#                                          tests of a shard that is down
# The servers live in BUILD_DIR/clickhouse/shard1 and shard2: config.xml, users.xml, data/, log/, pid.
# BUILD_DIR/clickhouse/env holds KV_CH_URLS (the two HTTP addresses, the first taking the queries),
# KV_CH_CLUSTER, KV_CH_USER and KV_CH_PASSWORD (a user with a password, for the tests of the password) and
# KV_CH_PIDS, and where openssl makes a certificate, KV_CH_HTTPS (the first server's HTTPS address) and
# KV_CH_CA (its certificate). The system service of the package (ports 8123 and 9000) is neither used nor touched.
set -euo pipefail

usage() { echo "usage: scripts/clickhouse.sh up|down|env BUILD_DIR | stop-shard|start-shard BUILD_DIR N" >&2; exit 2; }
[ $# -eq 2 ] || [ $# -eq 3 ] || usage
command=$1
root=$(mkdir -p "$2" && cd "$2" && pwd)/clickhouse
server=$(command -v clickhouse-server || true)
[ -n "$server" ] || { [ -x /usr/sbin/clickhouse-server ] && server=/usr/sbin/clickhouse-server; }

# Free TCP ports on 127.0.0.1, as many as asked, none of them the service's.
free_ports() {
    python3 - "$1" <<'EOF'
import socket, sys
held, ports = [], []
while len(ports) < int(sys.argv[1]):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    held.append(s)
    if port not in (8123, 9000, 9009):
        ports.append(port)
print(" ".join(map(str, ports)))
EOF
}

write_config() {  # DIR HTTP TCP INTERSERVER TCP1 TCP2 HTTPS-PART
    local dir=$1
    mkdir -p "$dir/data" "$dir/tmp" "$dir/user_files" "$dir/log"
    cat >"$dir/config.xml" <<EOF
<?xml version="1.0"?>
<yandex>
    <logger>
        <level>warning</level>
        <log>$dir/log/server.log</log>
        <errorlog>$dir/log/error.log</errorlog>
        <size>100M</size>
        <count>2</count>
    </logger>
    <listen_host>127.0.0.1</listen_host>$7
    <http_port>$2</http_port>
    <tcp_port>$3</tcp_port>
    <interserver_http_port>$4</interserver_http_port>
    <interserver_http_host>127.0.0.1</interserver_http_host>
    <max_connections>256</max_connections>
    <keep_alive_timeout>3</keep_alive_timeout>
    <max_concurrent_queries>64</max_concurrent_queries>
    <!-- the layouts' queries ask for this cache (use_uncompressed_cache=1); memory only as used -->
    <uncompressed_cache_size>2147483648</uncompressed_cache_size>
    <mark_cache_size>268435456</mark_cache_size>
    <path>$dir/data/</path>
    <tmp_path>$dir/tmp/</tmp_path>
    <user_files_path>$dir/user_files/</user_files_path>
    <format_schema_path>$dir/format_schemas/</format_schema_path>
    <users_config>$dir/users.xml</users_config>
    <default_profile>default</default_profile>
    <default_database>default</default_database>
    <timezone>UTC</timezone>
    <mlock_executable>false</mlock_executable>
    <remote_servers>
        <kalvera>
            <shard><replica><host>127.0.0.1</host><port>$5</port></replica></shard>
            <shard><replica><host>127.0.0.1</host><port>$6</port></replica></shard>
        </kalvera>
    </remote_servers>
    <builtin_dictionaries_reload_interval>3600</builtin_dictionaries_reload_interval>
    <max_session_timeout>3600</max_session_timeout>
    <default_session_timeout>60</default_session_timeout>
</yandex>
EOF
    cat >"$dir/users.xml" <<EOF
<?xml version="1.0"?>
<yandex>
    <profiles>
        <default>
            <max_memory_usage>4000000000</max_memory_usage>
            <use_uncompressed_cache>0</use_uncompressed_cache>
            <load_balancing>in_order</load_balancing>
        </default>
    </profiles>
    <users>
        <default>
            <password></password>
            <networks><ip>127.0.0.1</ip></networks>
            <profile>default</profile>
            <quota>default</quota>
        </default>
        <kalvera>
            <password>kv-test-secret</password>
            <networks><ip>127.0.0.1</ip></networks>
            <profile>default</profile>
            <quota>default</quota>
        </kalvera>
    </users>
    <quotas>
        <default>
            <interval><duration>3600</duration><queries>0</queries><errors>0</errors>
                <result_rows>0</result_rows><read_rows>0</read_rows><execution_time>0</execution_time></interval>
        </default>
    </quotas>
</yandex>
EOF
}

# Whether a process id belongs to a clickhouse server of this folder.
ours() {
    local pid=$1 dir=$2
    [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF "$dir/config.xml"
}

# Starts the server of a folder whose config is written; its process id goes to DIR/pid.
start_server() {
    local dir=$1
    (cd "$dir" && exec "$server" --config-file="$dir/config.xml" >"$dir/log/stdout.log" 2>&1) &
    echo $! >"$dir/pid"
}

# Waits until the server of a folder answers on its HTTP port; false when it does not within 30 s.
wait_server() {
    local dir=$1 port=$2
    for _ in $(seq 1 300); do
        [ "$(curl -s --max-time 1 "http://127.0.0.1:$port/ping" 2>/dev/null)" = "Ok." ] && return 0
        ours "$(cat "$dir/pid")" "$dir" || return 1
        sleep 0.1
    done
    return 1
}

stop_servers() {
    local dir pid dirs=("$@")
    [ ${#dirs[@]} -gt 0 ] || dirs=("$root/shard1" "$root/shard2")
    for dir in "${dirs[@]}"; do
        [ -f "$dir/pid" ] || continue
        pid=$(cat "$dir/pid")
        if ours "$pid" "$dir"; then
            kill -TERM "$pid" 2>/dev/null || true
            for _ in $(seq 1 100); do ours "$pid" "$dir" || break; sleep 0.1; done
            if ours "$pid" "$dir"; then kill -KILL "$pid" 2>/dev/null || true; fi
        fi
        rm -f "$dir/pid"
    done
}

case "$command" in
    up)
        [ -n "$server" ] || { echo "clickhouse.sh: clickhouse-server is not installed (scripts/deps.sh --tests installs it)" >&2; exit 1; }
        command -v curl >/dev/null || { echo "clickhouse.sh: curl is missing" >&2; exit 1; }
        stop_servers
        rm -rf "$root"
        mkdir -p "$root"
        read -r http1 tcp1 inter1 http2 tcp2 inter2 https1 < <(free_ports 7)
        # the first server answers HTTPS too, with a certificate of its own for 127.0.0.1 and localhost (the
        # name Windows' Schannel checks: it matches no address)
        https_part=""
        mkdir -p "$root/tls"
        if command -v openssl >/dev/null &&
            openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=127.0.0.1" \
                -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" -keyout "$root/tls/server.key" -out "$root/tls/server.crt" \
                >/dev/null 2>&1; then
            https_part="
    <https_port>$https1</https_port>
    <openSSL><server><certificateFile>$root/tls/server.crt</certificateFile>
        <privateKeyFile>$root/tls/server.key</privateKeyFile><verificationMode>none</verificationMode>
        <loadDefaultCAFile>false</loadDefaultCAFile><cacheSessions>true</cacheSessions>
        <disableProtocols>sslv2,sslv3</disableProtocols><preferServerCiphers>true</preferServerCiphers>
    </server></openSSL>"
        fi
        write_config "$root/shard1" "$http1" "$tcp1" "$inter1" "$tcp1" "$tcp2" "$https_part"
        write_config "$root/shard2" "$http2" "$tcp2" "$inter2" "$tcp1" "$tcp2" ""
        pids=()
        for dir in "$root"/shard1 "$root"/shard2; do
            start_server "$dir"
            pids+=("$(cat "$dir/pid")")
        done
        for dir_port in "$root/shard1:$http1" "$root/shard2:$http2"; do
            dir=${dir_port%:*}
            if ! wait_server "$dir" "${dir_port##*:}"; then
                echo "clickhouse.sh: the server in $dir did not answer on port ${dir_port##*:}:" >&2
                tail -n 20 "$dir/log/error.log" "$dir/log/stdout.log" >&2 2>/dev/null || true
                stop_servers
                rm -f "$root/env"
                exit 1
            fi
        done
        version=$(curl -s "http://127.0.0.1:$http1/?query=SELECT%20version()")
        cat >"$root/env" <<EOF
KV_CH_URLS=http://127.0.0.1:$http1,http://127.0.0.1:$http2
KV_CH_CLUSTER=kalvera
KV_CH_USER=kalvera
KV_CH_PASSWORD=kv-test-secret
KV_CH_PIDS="${pids[*]}"
KV_CH_VERSION=$version
EOF
        if [ -n "$https_part" ]; then
            echo "KV_CH_HTTPS=https://127.0.0.1:$https1" >>"$root/env"
            echo "KV_CH_CA=$root/tls/server.crt" >>"$root/env"
        fi
        cat "$root/env"
        ;;
    down)
        stop_servers
        rm -f "$root/env"
        ;;
    stop-shard)
        [ $# -eq 3 ] || usage
        stop_servers "$root/shard$3"
        ;;
    start-shard)
        [ $# -eq 3 ] || usage
        dir=$root/shard$3
        port=$(sed -n 's|.*<http_port>\([0-9]*\)</http_port>.*|\1|p' "$dir/config.xml")
        start_server "$dir"
        wait_server "$dir" "$port" || { echo "clickhouse.sh: the server in $dir did not answer" >&2; exit 1; }
        ;;
    env) [ -f "$root/env" ] && cat "$root/env" ;;
    *) usage ;;
esac

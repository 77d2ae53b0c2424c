#!/usr/bin/env bash
# Checks that only the platform layer (platform/) talks to the operating system:
#   scripts/check_platform.sh [SOURCE_ROOT]
# In the core (store/, import/, calc/, olap/, xls/), cli/ and tools/ every #include <...> must name a
# header of the C++ standard library, a compiler's intrinsics header or a library named below (server/ also
# libcurl's), and every
# #include "..." a file of the project; app/ (built on Qt) may include anything but a POSIX or Win32
# header. Prints each offending line as FILE:LINE: TEXT and exits 1; exits 0 when there is none.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# The C++ standard library (C++20 and what C++23 adds), its <cname> forms of the C library included.
standard="algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine csetjmp
csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception
execution expected filesystem format forward_list fstream functional future initializer_list iomanip ios
iosfwd iostream istream iterator latch limits list locale map memory memory_resource mutex new numbers
numeric optional ostream print queue random ranges ratio regex scoped_allocator semaphore set shared_mutex
source_location span spanstream sstream stack stacktrace stdexcept stop_token streambuf string
string_view syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map
unordered_set utility valarray variant vector version"
# The processor's vector instructions, and the libraries that issues named for the core (libxlsxwriter,
# and zlib, with which the .xlsx workbooks it writes are checked).
extra="immintrin.h emmintrin.h xmmintrin.h pmmintrin.h tmmintrin.h smmintrin.h nmmintrin.h x86intrin.h
arm_neon.h xlsxwriter.h zlib.h"
# Headers of the operating systems, for app/: POSIX and its usual companions, and Win32.
system_pattern='^(unistd|fcntl|dirent|dlfcn|poll|pthread|pwd|grp|signal|spawn|syslog|termios|utime|sched|semaphore|glob|fnmatch|libgen|netdb|strings|wordexp|sys/.*|netinet/.*|arpa/.*|linux/.*|windows|winbase|winnt|windef|winuser|winsock2?|ws2tcpip|shellapi|shlobj|shlwapi|io|direct|process|conio|tchar|wchar|winioctl|ntdef|ntstatus|objbase|combaseapi|fileapi|handleapi|synchapi|processthreadsapi)\.h$'

declare -A allowed=()
for h in $standard $extra; do allowed[$h]=1; done

failures=0
report() {
    echo "$1:$2: $3" >&2
    failures=$((failures + 1))
}

# Every include line of the files under the folders given: FILE, LINE, the quote, the name, the text.
includes() {
    local folder
    for folder in "$@"; do
        [ -d "$folder" ] || continue
        find "$folder" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) -print0 |
            sort -z | xargs -0 -r grep -nHE '^[[:space:]]*#[[:space:]]*include(_next)?[[:space:]]*[<"]' || true
    done
}

include_re='^[[:space:]]*#[[:space:]]*include(_next)?[[:space:]]*([<"])([^>"]*)[>"]'
parse() {  # "file:line:text" -> sets file, line, text, quote, name
    file=${1%%:*}
    local rest=${1#*:}
    line=${rest%%:*}
    text=${rest#*:}
    [[ $text =~ $include_re ]]
    quote=${BASH_REMATCH[2]}
    name=${BASH_REMATCH[3]}
}

while IFS= read -r entry; do
    parse "$entry"
    if [ "$quote" = "<" ]; then
        [ -n "${allowed[$name]:-}" ] || report "$file" "$line" "$text   <- not a standard header: system calls go through platform/os.h"
    elif [ ! -f "$name" ] && [ ! -f "$(dirname "$file")/$name" ]; then
        report "$file" "$line" "$text   <- not a file of the project"
    fi
done < <(includes store import calc olap xls cli tools)

# server/ talks to the servers through libcurl, its one library beyond the standard.
while IFS= read -r entry; do
    parse "$entry"
    if [ "$quote" = "<" ]; then
        [ -n "${allowed[$name]:-}" ] || [ "$name" = "curl/curl.h" ] ||
            report "$file" "$line" "$text   <- server/ uses the standard library and libcurl only"
    elif [ ! -f "$name" ] && [ ! -f "$(dirname "$file")/$name" ]; then
        report "$file" "$line" "$text   <- not a file of the project"
    fi
done < <(includes server)

while IFS= read -r entry; do
    parse "$entry"
    if [ "$quote" = "<" ] && [[ $name =~ $system_pattern ]]; then
        report "$file" "$line" "$text   <- a header of the operating system: the window goes through Qt and platform/os.h"
    fi
done < <(includes app)

if [ "$failures" -gt 0 ]; then
    echo "check_platform: $failures include(s) outside platform/ reach the operating system or no known header" >&2
    exit 1
fi
echo "check_platform: the core, cli/, tools/ and app/ reach the operating system through platform/ only"

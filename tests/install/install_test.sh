#!/usr/bin/env bash
# Installs the build into a scratch prefix and uses what landed there as a
# user would: the layout, the client headers compiled as C and C++, a client
# built with find_package and with pkg-config (both load the installed
# OrvaMail.so), the installed command, the installed Python module and the
# manual page.
#
#   install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
export ORVAMAIL_REGISTRY=$scratch/registry.reg
unset PKG_CONFIG_PATH PYTHONPATH CMAKE_PREFIX_PATH

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

python_dir=$(cd "$prefix" && echo lib*/python3*/site-packages)
for file in bin/orvamail lib/libolert.so lib/orvamail/OrvaMail.so include/orvamail/orvamail.h \
  include/orvamail/olert/api.h lib/cmake/OrvaMail/OrvaMailConfig.cmake \
  lib/cmake/OrvaMail/OrvaMailConfigVersion.cmake lib/pkgconfig/orvamail.pc \
  share/man/man1/orvamail.1 share/bash-completion/completions/orvamail \
  "$python_dir/orvamail/__init__.py"; do
  [[ -e $prefix/$file ]] || { echo "not installed: $file" >&2; exit 1; }
done

# Clients get the contract and the runtime's C API only; the headers compile
# warning-free as C11 and C++17 with every compiler at hand.
for file in include/orvamail/olert/typeinfo.h include/orvamail/olert/utf.h; do
  [[ ! -e $prefix/$file ]] || { echo "installed for clients: $file" >&2; exit 1; }
done
for compiler in gcc clang; do
  command -v $compiler >/dev/null || continue
  for language in "c -std=c11" "c++ -std=c++17"; do
    # shellcheck disable=SC2086
    $compiler -x $language -pedantic -Wall -Wextra -Werror -fsyntax-only \
      -I"$prefix/include" "$source_dir/tests/install/client_headers.c"
  done
done

# No installed text (package files, pkg-config, Python) may name the build tree.
if grep -rlI "$build_dir" "$prefix"; then
  echo "the files above name the build tree $build_dir" >&2
  exit 1
fi

expect_one_message() {
  local count
  count=$(find "$1" -name '*.mbx' | wc -l)
  [[ $count -eq 1 ]] || { echo "$1 holds $count messages" >&2; exit 1; }
}

cmake -S "$source_dir/tests/install/client" -B "$scratch/client-cmake" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/client-cmake" >/dev/null
"$scratch/client-cmake/client" "$scratch/queue-cmake"
expect_one_message "$scratch/queue-cmake"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
server=$(pkg-config --variable=server orvamail)
c++ -std=c++20 -o "$scratch/client-pc" "$source_dir/tests/install/client/client.cc" \
  -DORVAMAIL_SERVER="\"$server\"" $(pkg-config --cflags --libs orvamail) -ldl \
  -Wl,-rpath,"$(pkg-config --variable=libdir orvamail)"
"$scratch/client-pc" "$scratch/queue-pc"
expect_one_message "$scratch/queue-pc"

"$prefix/bin/orvamail" send --to ann@example.org --body 'From the installed command.' \
  --spool-dir "$scratch/queue-command"
"$prefix/bin/orvamail" queue "$scratch/queue-command" | grep -q '^No problems\.$'
expect_one_message "$scratch/queue-command"

# Completion offers each command's options from its own --help.
completions=$(
  source "$prefix/share/bash-completion/completions/orvamail"
  COMP_WORDS=("$prefix/bin/orvamail" send --re)
  COMP_CWORD=2
  _orvamail
  echo "${COMPREPLY[*]}"
)
[[ $completions == "--read-message --registered --rejects --reply-to" ]] ||
  { echo "completion of 'send --re' gave: $completions" >&2; exit 1; }

PYTHONPATH=$prefix/$python_dir python3 - "$prefix" "$scratch/queue-python" <<'PY'
import os, sys
import orvamail
prefix, queue = sys.argv[1:]
server = orvamail.Server()
assert server.path == os.path.join(prefix, "lib/orvamail/OrvaMail.so"), server.path
with server.create() as mail:
    mail.AddRecipients("ann@example.org")
    mail.Body = "From the installed module."
    mail.SpoolDir = queue
    mail.SendMail()
    assert mail.Result == 0, mail.ResultString
PY
expect_one_message "$scratch/queue-python"
[[ -f $prefix/$python_dir/orvamail/py.typed ]] || { echo "not installed: py.typed" >&2; exit 1; }

# pip installs the module into a virtual environment, offline, where it finds
# the installed server through the environment.
python3 -m venv "$scratch/venv"
"$scratch/venv/bin/pip" install -q --no-index --disable-pip-version-check "$source_dir/python"
ORVAMAIL_SERVER=$prefix/lib/orvamail/OrvaMail.so "$scratch/venv/bin/python" - \
  "$scratch/queue-venv" <<'PY'
import os, sys
import orvamail
assert os.path.isfile(os.path.join(os.path.dirname(orvamail.__file__), "py.typed"))
with orvamail.Server().create() as mail:
    assert "SendMail" in dir(mail)
    mail.AddRecipients("ann@example.org")
    mail.Body = "From the module pip installed."
    mail.SpoolDir = sys.argv[1]
    mail.SendMail()
    assert mail.Result == 0, mail.ResultString
PY
expect_one_message "$scratch/queue-venv"

if command -v man >/dev/null; then
  man -l "$prefix/share/man/man1/orvamail.1" 2>&1 >/dev/null | { ! grep .; }
fi
echo "installed tree works"

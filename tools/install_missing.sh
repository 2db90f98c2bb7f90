#!/usr/bin/env bash
# Installs the named Debian packages (those a script found missing); does nothing when
# none is named.
#   tools/install_missing.sh PACKAGE...
set -euo pipefail
[ $# -gt 0 ] || exit 0
echo "installing $*"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@"

#!/usr/bin/env bash
# check_types.sh PYTHON PACKAGE CACHE_DIR
# The typed package PACKAGE is clean under PYTHON's mypy --strict (its cache
# in CACHE_DIR, out of the source tree).
set -euo pipefail
python=$1
package=$2
cache=$3
"$python" -c 'import mypy' 2>/dev/null ||
    { echo "mypy is not installed for $python (scripts/install-deps.sh installs python3-mypy)" >&2; exit 1; }
exec "$python" -m mypy --strict --cache-dir "$cache" "$package"

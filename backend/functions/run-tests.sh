#!/usr/bin/env bash
# Compiles the functions and runs their tests under Node: run-tests.sh <output folder>.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
rm -rf "$out"
tsc -p "$here/tsconfig.json" --outDir "$out"
echo '{"type": "module"}' > "$out/package.json"
node --test "$out/tests/"

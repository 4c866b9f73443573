#!/usr/bin/env bash
# Compiles the functions and runs their tests under Node: run-tests.sh <output folder>.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
rm -rf "$out"
# The sources import each other by their .ts names, as the platform's runtime loads them; this compiler
# wants the names of the .js files it writes, so it compiles a copy whose imports name those.
mkdir -p "$out/src"
cp -r "$here"/. "$out/src"
find "$out/src" -name '*.ts' -exec sed -i -E 's#(from "\.\.?/[^"]*)\.ts"#\1.js"#' {} +
tsc -p "$out/src/tsconfig.json" --outDir "$out/js"
echo '{"type": "module"}' > "$out/js/package.json"
node --test "$out/js/_tests/"

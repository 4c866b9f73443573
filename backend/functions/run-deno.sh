#!/usr/bin/env bash
# Checks the functions' types and runs them as deployed, on the platform's runtime (Deno, from the pinned
# packages of third_party/): run-deno.sh <output folder>.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deno=$(ls "$here"/../../third_party/node_modules/@deno/*/deno 2>/dev/null | head -n 1 || true)
if [ ! -x "$deno" ]; then
  echo "no Deno in third_party/node_modules/@deno/: run scripts/setup" >&2
  exit 1
fi
export DENO_DIR="$1/deno" DENO_NO_UPDATE_CHECK=1 NO_COLOR=1
mkdir -p "$DENO_DIR"
cd "$here"
# deno test checks the test file itself.
"$deno" check --no-config ./*/index.ts
"$deno" test --no-config --allow-net=127.0.0.1 --allow-env --allow-run --allow-read _tests/as_deployed.test.ts

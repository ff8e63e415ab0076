#!/usr/bin/env bash
# Packs wyx-trend with npm and installs the tarball offline into a scratch project below the
# given folder, which imports the package by its name and computes the bundled sample.
#
#   js/check-pack.sh <scratch folder>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
scratch="$1"
rm -rf "$scratch"
mkdir -p "$scratch/project"
(cd "$here" && npm pack --silent --pack-destination "$scratch" >/dev/null)
tarball="$(ls "$scratch"/wyx-trend-*.tgz)"
cd "$scratch/project"
printf '{"name": "pack-check", "private": true, "type": "module"}\n' > package.json
npm install --offline --no-audit --no-fund --silent "$tarball"
node --input-type=module -e "
import {compute, Indicator, VERSION} from 'wyx-trend';
const n = 100;
const close = Float64Array.from({length: n}, (_, i) => 100 + 10 * Math.sin(i / 7));
const results = compute({open: close, high: close.map((c) => c + 1), low: close.map((c) => c - 1), close});
if (results.level.length !== n || Number.isNaN(results.level[n - 1])) throw new Error('no results');
new Indicator().dispose();
console.log('wyx-trend', VERSION, 'installed offline from', '$(basename "$tarball")');
"

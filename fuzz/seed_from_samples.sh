#!/bin/sh
# Seeds of the reader targets from files the samples write: runs the samples
# that write small files with the console program (in a scratch folder, with a
# private preferences folder) and copies the files into fuzz/corpus/.
#   fuzz/seed_from_samples.sh [path/to/Morvane8n]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/console/Morvane8n}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cfg"
for s in interval_1d bratu_1d rectangle_exports; do
    cp "$root/samples/$s.pde" "$work/"
    (cd "$work" && HOME="$work" XDG_CONFIG_HOME="$work/cfg" "$program" -S "$s.pde" >/dev/null)
done
corpus=$root/fuzz/corpus
cp "$work/interval_1d_output/interval_1d_initialmesh.xfr" "$corpus/transfer_reader/sample_interval_1d_initialmesh.xfr"
cp "$work/bratu_1d_output/bratu_1d_restart.xfr" "$corpus/transfer_reader/sample_bratu_1d_restart.xfr"
cp "$work/rectangle_exports_output/rectangle_exports_01.tbl" "$corpus/table_reader/sample_rectangle_exports_table"
cp "$work/rectangle_exports_output/rectangle_exports.pg8" "$corpus/graphicsfile/sample_rectangle_exports.pg8"
cp "$(find "$work" -name morvane8.ini | head -1)" "$corpus/config/sample_preferences"

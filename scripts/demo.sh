#!/usr/bin/env bash
# The main job: installs what is missing, builds the shell, renders the example scene offline
# into a WAV file and prints where it is and each channel's level over time (and a picture).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

need_packages cmake ninja-build g++ pkg-config libopenal-dev libsndfile1-dev libedit-dev libcairo2-dev
dir=$XW_BUILD/demo
mkdir -p "$XW_BUILD"
if ! xw_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXWSOUND2_TESTS=OFF >"$dir.build.log" 2>&1; then
  cat "$dir.build.log"
  exit 1
fi

wav=$XW_BUILD/scene.wav
png=$XW_BUILD/scene-levels.png
"$dir/bin/zorvsound" --seed 1 --sounds "$dir/media" --render "$wav" "$XW_ROOT/examples/scene.zs" >/dev/null
echo "Each channel's level, a quarter of a second per line (the tone travels front, right,"
echo "behind, left and back to the front, over a hum at the listener):"
"$dir/bin/zorvlevels" --window 250 --png "$png" "$wav"
echo "the rendered scene: $wav"

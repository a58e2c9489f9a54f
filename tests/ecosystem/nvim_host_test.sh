#!/usr/bin/env bash
# A real embedding host: headless Neovim (LuaJIT inside) loads ombrixRt and
# plays a tone that the capture of a private PulseAudio hears.
#   nvim_host_test.sh MODULE_DIR
set -euo pipefail
export OMBRIX_MODULE_DIR=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
support=$(cd "$here/../support" && pwd)
tmp=$(mktemp -d /tmp/ombrix-nvim.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
# No user configuration, no shada file; an error in the script makes Neovim
# exit with status 3 instead of quitting normally.
export HOME=$tmp XDG_CONFIG_HOME=$tmp XDG_DATA_HOME=$tmp XDG_STATE_HOME=$tmp
script="$here/nvim_host.lua"
# Not exec: the trap must still run to remove the scratch directory.
bash "$support/with-pulse.sh" --timeout 120 -- \
  python3 "$here/heard.py" --min-seconds 0.4 -- \
  nvim --headless --clean -i NONE \
    -c "lua local ok, err = pcall(dofile, [[$script]]) if not ok then io.stderr:write(tostring(err), '\n') vim.cmd('cquit 3') end" \
    -c 'qa!'

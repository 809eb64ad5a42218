# Sourced by the scripts that run the Windows build under Wine: a Wine of
# its own for the tests, quiet, with no display and no downloads.
#   WINE_PREFIX_DIR  where the Wine prefix lives (made by build_windows.sh)
export WINEPREFIX="$WINE_PREFIX_DIR"
export WINEDEBUG=-all
# Wine reads the Unix side's names (arguments, folders) in the locale's
# character set; the tests' names are UTF-8.
export LC_ALL=C.UTF-8
# Never the wait for a key before a console window closes: the programs'
# consoles here are the tests' own.
export VANTREL_WAIT_AT_END=0
# No window may open: no display, and no Mono or Gecko installer on the
# first start.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES="mscoree,mshtml="

for tool in wine wineboot wineserver; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: run scripts/install-deps.sh (Debian packages wine and wine64)" >&2
    exit 1
  fi
done

#!/usr/bin/env bash
# Runs a command on a desktop of its own, as an operator's would be: an X
# server (Xvfb) with one screen of the given size, and a window manager (jwm)
# that frames every window with a 20 px title bar (its title in bold 11 pt
# DejaVu Sans) and a 1 px border and, when asked, keeps a panel of the given
# height along the screen's bottom, which it leaves out of the work area
# (_NET_WORKAREA).
#
#   on-desktop.sh WIDTHxHEIGHT PANEL_HEIGHT command [arguments...]
#
# The command runs with DISPLAY set to that server, QT_QPA_PLATFORM=xcb and
# MILLRUNE_TEST_DESKTOP=WIDTHxHEIGHT+PANEL_HEIGHT. Exits 77 (ctest's
# skipped) when Xvfb, jwm or xprop is not installed (scripts/deps.sh
# installs them).
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 WIDTHxHEIGHT PANEL_HEIGHT command [arguments...]" >&2
  exit 2
fi
screen=$1
panel=$2
shift 2
if ! [[ $screen =~ ^[0-9]+x[0-9]+$ && $panel =~ ^[0-9]+$ ]]; then
  echo "$0: a screen is WIDTHxHEIGHT and a panel a height in pixels, not '$screen' '$panel'" >&2
  exit 2
fi
for tool in Xvfb jwm xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: $tool is not installed (scripts/deps.sh installs it): skipped" >&2
    exit 77
  fi
done

work=$(mktemp -d)
server=""
manager=""
finish() {
  if [ -n "$manager" ]; then kill "$manager" 2>/dev/null || true; fi
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

# The window manager's look: the frame every test measures against.
tray=""
if [ "$panel" -gt 0 ]; then
  tray="<Tray x=\"0\" y=\"-1\" height=\"$panel\" autohide=\"off\"><TaskList/></Tray>"
fi
cat >"$work/jwmrc" <<RC
<?xml version="1.0"?>
<JWM>
  <WindowStyle decorations="flat">
    <Font>DejaVu Sans-11:bold</Font>
    <Width>1</Width>
    <Height>20</Height>
    <Corner>0</Corner>
    <Foreground>#FFFFFF</Foreground>
    <Background>#555555</Background>
    <Active><Foreground>#FFFFFF</Foreground><Background>#0077CC</Background></Active>
  </WindowStyle>
  $tray
  <Desktops width="1" height="1"/>
  <FocusModel>click</FocusModel>
</JWM>
RC

# Starts the server and the manager; fails (with what they said) when either
# does not come up. Generous limits: the machine may be busy with other
# builds and tests.
start_desktop() {
  : >"$work/display"
  # The server picks a free display number and writes it, with a newline,
  # once it accepts connections.
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" 2>"$work/server.log" &
  server=$!
  for _ in $(seq 1 300); do
    [ "$(wc -l <"$work/display")" -ge 1 ] && break
    if ! kill -0 "$server" 2>/dev/null; then
      cat "$work/server.log" >&2
      echo "$0: the X server did not start" >&2
      return 1
    fi
    sleep 0.1
  done
  if [ "$(wc -l <"$work/display")" -lt 1 ]; then
    echo "$0: the X server gave no display number" >&2
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$work/display")"
  if ! xprop -root >/dev/null 2>&1; then
    cat "$work/server.log" >&2
    echo "$0: the X server on $DISPLAY does not answer" >&2
    return 1
  fi

  jwm -f "$work/jwmrc" 2>"$work/manager.log" &
  manager=$!
  # The manager is ready once it has announced itself on the root window and
  # published the work area (the panel left out).
  for _ in $(seq 1 300); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
      xprop -root _NET_WORKAREA 2>/dev/null | grep -q '='; then
      if [ "$panel" -eq 0 ] || xprop -root _NET_WORKAREA | grep -q ", $((${screen#*x} - panel))\$"; then
        return 0
      fi
    fi
    if ! kill -0 "$manager" 2>/dev/null; then
      cat "$work/manager.log" >&2
      echo "$0: the window manager did not start on $DISPLAY" >&2
      return 1
    fi
    sleep 0.1
  done
  xprop -root >&2 || true
  echo "$0: the window manager did not publish its work area" >&2
  return 1
}

# A desktop that fails to come up (another server taking the same display
# number at the same moment, say) is started anew, twice at most.
started=""
for attempt in 1 2 3; do
  if start_desktop; then
    started=yes
    break
  fi
  if [ -n "$manager" ]; then kill "$manager" 2>/dev/null || true; fi
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  manager=""
  server=""
  echo "$0: attempt $attempt failed" >&2
done
if [ -z "$started" ]; then
  exit 1
fi

export QT_QPA_PLATFORM=xcb
export MILLRUNE_TEST_DESKTOP="${screen}+${panel}"
status=0
"$@" || status=$?
exit "$status"

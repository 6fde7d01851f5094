# Sourced from the repository root by the run scripts: starts what Wine programs need (Xvfb, PulseAudio with a
# null sink, a fresh 32-bit prefix under build/) and stops exactly what it started.
#   vok_wine_up   -> exports DISPLAY, WINEPREFIX, WINEARCH, WINEDEBUG, PULSE_SERVER
#   vok_wine_down
VOK_ROOT=${VOK_ROOT:-$(pwd)}  # callers run from the repository root
VOK_WINE_DIR=${VOK_WINE_DIR:-$VOK_ROOT/build/wine}  # one per concurrent user

vok_wine_up() {
  mkdir -p "$VOK_WINE_DIR"
  export WINEARCH=win32 WINEPREFIX="$VOK_WINE_DIR/prefix" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # No debugger dialog or wait on a crash: the program ends with an exit code.
  export WINEDEBUG=-all

  if [ -z "${VOK_XVFB_PID:-}" ]; then
    # Xvfb picks a free display itself and writes its number: a display held by another
    # server through the abstract socket namespace leaves no lock file to look for.
    rm -f "$VOK_WINE_DIR/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$VOK_WINE_DIR/display" \
      >"$VOK_WINE_DIR/xvfb.log" 2>&1 &
    VOK_XVFB_PID=$!
    i=0
    while [ ! -s "$VOK_WINE_DIR/display" ] && kill -0 "$VOK_XVFB_PID" 2>/dev/null && [ $i -lt 200 ]; do
      sleep 0.05; i=$((i + 1))
    done
    n=$(tr -dc 0-9 <"$VOK_WINE_DIR/display" 2>/dev/null || true)
    if [ -z "$n" ] || ! kill -0 "$VOK_XVFB_PID" 2>/dev/null; then
      echo "vok: Xvfb did not start (see $VOK_WINE_DIR/xvfb.log)" >&2
      cat "$VOK_WINE_DIR/xvfb.log" >&2 2>/dev/null || true
      kill "$VOK_XVFB_PID" 2>/dev/null || true
      VOK_XVFB_PID=""
      return 1
    fi
    export DISPLAY=":$n"
  fi

  if [ -z "${VOK_PULSE_PID:-}" ]; then
    export XDG_RUNTIME_DIR="$VOK_WINE_DIR/run"
    mkdir -p "$XDG_RUNTIME_DIR/pulse"
    chmod 700 "$XDG_RUNTIME_DIR"
    export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
    export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
    pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
      --load="module-null-sink sink_name=vok" \
      --load="module-native-protocol-unix socket=$PULSE_RUNTIME_PATH/native auth-anonymous=1" \
      >"$VOK_WINE_DIR/pulse.log" 2>&1 &
    VOK_PULSE_PID=$!
    i=0
    while [ ! -S "$PULSE_RUNTIME_PATH/native" ] && kill -0 "$VOK_PULSE_PID" 2>/dev/null && [ $i -lt 200 ]; do
      sleep 0.05; i=$((i + 1))
    done
    if [ ! -S "$PULSE_RUNTIME_PATH/native" ] || ! kill -0 "$VOK_PULSE_PID" 2>/dev/null; then
      echo "vok: PulseAudio did not start (see $VOK_WINE_DIR/pulse.log)" >&2
      cat "$VOK_WINE_DIR/pulse.log" >&2 2>/dev/null || true
      kill "$VOK_PULSE_PID" 2>/dev/null || true
      VOK_PULSE_PID=""
      vok_wine_down
      return 1
    fi
    pactl set-default-sink vok >/dev/null 2>&1 || true
  fi

  if [ ! -f "$WINEPREFIX/.vok-ready-3" ]; then
    rm -rf "$WINEPREFIX"
    wineboot -i >"$VOK_WINE_DIR/wineboot.log" 2>&1
    # The MIDI capture driver is reached through the audio driver entry.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null 2>&1
    # A crash must end the program with an exit code. winedbg --auto waits here (seen
    # with Wine 8 under Xvfb), while a debugger that cannot start ends the crashed
    # program at once.
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1 /f >/dev/null 2>&1
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
      /d 'vok-no-debugger.exe %ld %ld' /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.vok-ready-3"
  fi
  export VOK_XVFB_PID VOK_PULSE_PID
}

vok_wine_down() {
  WINEPREFIX="$VOK_WINE_DIR/prefix" wineserver -k >/dev/null 2>&1 || true
  [ -n "${VOK_PULSE_PID:-}" ] && kill "$VOK_PULSE_PID" 2>/dev/null && wait "$VOK_PULSE_PID" 2>/dev/null
  [ -n "${VOK_XVFB_PID:-}" ] && kill "$VOK_XVFB_PID" 2>/dev/null && wait "$VOK_XVFB_PID" 2>/dev/null
  VOK_PULSE_PID="" VOK_XVFB_PID=""
  return 0
}

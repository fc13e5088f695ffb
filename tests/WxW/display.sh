#!/bin/sh
# The X display of the interactive program's tests:
#   display.sh start :N PIDFILE   starts Xvfb on :N unless a server is there
#   display.sh stop :N PIDFILE    stops the server that start started
set -u
n=${2#:}
case "$1" in
start)
    [ -S "/tmp/.X11-unix/X$n" ] && exit 0
    Xvfb "$2" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    echo $! >"$3"
    i=0
    while [ $i -lt 100 ]; do
        [ -S "/tmp/.X11-unix/X$n" ] && exit 0
        sleep 0.1
        i=$((i + 1))
    done
    echo "Xvfb did not start on $2" >&2
    exit 1
    ;;
stop)
    if [ -f "$3" ]; then
        kill "$(cat "$3")" 2>/dev/null
        rm -f "$3"
    fi
    exit 0
    ;;
esac
echo "usage: display.sh start|stop :N PIDFILE" >&2
exit 2

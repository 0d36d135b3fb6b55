#!/bin/sh
# tty1-prompt stopped UNIT: gives tty1 its login prompt back once UNIT, a
# pinvolta unit that holds tty1, has been stopped, for the operator who
# stopped the cabinet to work on it; never between UNIT's own restarts, where
# players would find a login prompt. Run as root by UNIT's ExecStopPost. A
# start of UNIT (or of the other boot) already asked for wins over the prompt
# (--job-mode=fail), as does a shutdown.
# tty1-prompt look UNIT: the later look for a stop that came while UNIT
# waited to start again (below), run by a timer of its own.
set -u
usage() { echo "usage: $0 stopped|look UNIT" >&2; exit 2; }
[ $# -eq 2 ] || usage
verb=$1 unit=$2

# prompt: tty1's login prompt started, unless a start has been asked for.
prompt() { exec systemctl --no-block --job-mode=fail start getty@tty1.service; }

# is_stopped: UNIT inactive or failed, with no job.
is_stopped() {
  case $(systemctl show -P ActiveState "$unit") in
    inactive | failed) [ -z "$(systemctl list-jobs --no-legend "$unit")" ] ;;
    *) return 1 ;;
  esac
}

case $verb in
  # Stopped twice over 2 s, which a restart passing through is not.
  look) if is_stopped && sleep 2 && is_stopped; then prompt; fi; exit 0 ;;
  stopped) ;;
  *) usage ;;
esac

# The later look (below) of an earlier end of UNIT, by a name of its own: each
# end cancels it first. Left to run, the look of an Esc's restart would come
# after an operator's stop, start and new start of UNIT, find UNIT stopped
# once more, and start the prompt while UNIT starts; UNIT then hangs up
# tty1, the prompt's getty is started again (Restart=) and stops UNIT.
instance=${unit#*@}
look=pinvolta-tty1-prompt-${unit%%@*}-${instance%.service}
systemctl stop "$look.timer" "$look.service" 2>/dev/null

case $(systemctl list-jobs --no-legend "$unit") in
  # A stop asked of UNIT (systemctl stop) is a job of its own.
  *" stop "*) prompt ;;
  # A restart asked for (systemctl restart): UNIT comes back at once.
  ?*) exit 0 ;;
esac
# No job: UNIT starts again by itself after its RestartSec. A stop asked
# while it waits runs none of its commands, so look once more when the wait
# is over, SPARE later (time for the start to become a job). The wait is the
# unit's own, as systemd has it (a drop-in may have changed it).
SPARE=5s
restart=$(systemctl show -P RestartUSec "$unit")
exec systemd-run --quiet --collect --unit="$look" --on-active="${restart:-0} $SPARE" --timer-property=AccuracySec=1s \
  --description="Login prompt on tty1 if $unit was stopped" "$0" look "$unit"

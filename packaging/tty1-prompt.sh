#!/bin/sh
# tty1-prompt UNIT: gives tty1 its login prompt back once UNIT, a pinvolta
# unit that holds tty1, has been stopped, for the operator who stopped the
# cabinet to work on it; never between UNIT's own restarts, where players
# would find a login prompt. Run as root by UNIT's ExecStopPost. A start of
# UNIT (or of the other boot) already asked for wins over the prompt
# (--job-mode=fail), as does a shutdown.
set -u
unit=$1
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
  *" stop "*) exec systemctl --no-block --job-mode=fail start getty@tty1.service ;;
  # A restart asked for (systemctl restart): UNIT comes back at once.
  ?*) exit 0 ;;
esac
# No job: UNIT starts again by itself after its RestartSec. A stop asked
# while it waits runs none of its commands, so look once more when the wait
# is over, SPARE later (time for the start to become a job): stopped is
# inactive or failed with no job, twice over 2 s, which a restart passing
# through is not. The wait is the unit's own, as systemd has it (a drop-in
# may have changed it).
SPARE=5s
restart=$(systemctl show -P RestartUSec "$unit")
# shellcheck disable=SC2016  # the script is the inner shell's, with its own $1
exec systemd-run --quiet --collect --unit="$look" --on-active="${restart:-0} $SPARE" --timer-property=AccuracySec=1s \
  --description="Login prompt on tty1 if $unit was stopped" \
  /bin/sh -c 'stopped() {
      case $(systemctl show -P ActiveState "$1") in
        inactive | failed) [ -z "$(systemctl list-jobs --no-legend "$1")" ] ;;
        *) return 1 ;;
      esac
    }
    stopped "$1" && sleep 2 && stopped "$1" &&
      exec systemctl --no-block --job-mode=fail start getty@tty1.service' sh "$unit"

#!/bin/sh
# tty1-prompt UNIT: gives tty1 its login prompt back once UNIT, a pinvolta
# unit that holds tty1, has been stopped, for the operator who stopped the
# cabinet to work on it; never between UNIT's own restarts, where players
# would find a login prompt. Run as root by UNIT's ExecStopPost.
set -u
unit=$1

# A stop asked of UNIT (systemctl stop, not a restart) is a job of its own.
# A start of UNIT (or of the other boot) already asked for wins over the
# prompt (--job-mode=fail), as does a shutdown.
if systemctl list-jobs --no-legend "$unit" | grep -q " stop "; then
  exec systemctl --no-block --job-mode=fail start getty@tty1.service
fi
# Otherwise UNIT starts again after its RestartSec (5 s); a stop asked while
# it waits runs none of its commands, so look once more when the wait is
# over.
exec systemd-run --quiet --collect --on-active=10 --timer-property=AccuracySec=1s \
  --description="Login prompt on tty1 if $unit was stopped" \
  /bin/sh -c 'case $(systemctl show -P ActiveState "$1") in
    inactive | failed) exec systemctl --no-block --job-mode=fail start getty@tty1.service ;;
  esac' sh "$unit"

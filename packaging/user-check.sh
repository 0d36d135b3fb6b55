#!/bin/sh
# user-check USER: whether the user of the cabinet's boot units exists, run
# as pinvolta-user@USER.service before each start of either unit. systemd fails
# every command of a unit whose User= does not exist before it runs it
# (217/USER), and restarts it every RestartSec for ever, with tty1 taken from
# its login prompt and nothing of the unit's own left to give it back. Where
# USER is missing: one line in the journal, the boot unit's start given up
# (replaced by tty1's login prompt, which it conflicts with, where no other
# cabinet holds tty1) and a failure, which the boot unit, requiring this
# check, does not retry.
set -u
getent passwd "$1" >/dev/null && exit 0
echo "pinvolta: there is no user $1: pinvolta@$1 and pinvolta-console@$1 are not started (create the user, then start the unit again)"
# tty1 back to its login prompt, unless a cabinet of another user holds it.
if [ -z "$(systemctl list-units --state=active --no-legend 'pinvolta@*.service' 'pinvolta-console@*.service')" ]; then
  systemctl --no-block start getty@tty1.service
fi
exit 1

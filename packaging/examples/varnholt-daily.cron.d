# The daily change-over of a Varnholt game as a system cron job, for a machine
# with cron; the systemd timer varnholt-daily@.timer does the same without it.
# Use one of them, never both: the second run of a night would give the day's
# turns again, or fail with status 32 while the first is at work.
#
# As root, set the game's user ("varnholt") and directory ("/srv/varnholt")
# below, then copy it from the package's documents:
#   cp /usr/share/doc/varnholt-tools/examples/varnholt-daily.cron.d /etc/cron.d/varnholt-daily
# or, after a cmake --install under /usr/local:
#   cp /usr/local/share/doc/varnholt-tools/examples/varnholt-daily.cron.d /etc/cron.d/varnholt-daily
# (cron skips files in /etc/cron.d whose names hold a dot). PATH finds daily
# in /usr/local/bin or /usr/bin, wherever it was installed.
#
# The job runs as the game's user, who owns the game's directory and so can
# write the log there. With --quiet a good day writes nothing; a failure writes
# its report line to the log, and the echo makes cron mail the exit status,
# but for status 2, a day without news, which needs nothing done.
# "man daily" (EXIT STATUS) and the README say what to do about each status.
SHELL=/bin/sh
PATH=/usr/local/bin:/usr/bin:/bin
# m h dom mon dow  user      command
5 0 * * *          varnholt  daily -C /srv/varnholt --quiet >>/srv/varnholt/daily.log 2>&1 || case $? in 2) ;; *) echo "daily: exit status $?, see /srv/varnholt/daily.log";; esac

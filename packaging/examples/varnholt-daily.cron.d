# The daily change-over of a Varnholt game as a system cron job. As root, set
# the game's user ("varnholt") and directory ("/srv/varnholt") below, then:
#   cp /usr/share/doc/varnholt-tools/examples/varnholt-daily.cron.d /etc/cron.d/varnholt-daily
# (cron skips files in /etc/cron.d whose names hold a dot).
#
# The job runs as the game's user, who owns the game's directory and so can
# write the log there. With --quiet a good day writes nothing; a failure writes
# its report line to the log, and the echo makes cron mail the exit status.
# "man daily" (EXIT STATUS) and the README say what to do about each status.
SHELL=/bin/sh
PATH=/usr/bin:/bin
# m h dom mon dow  user      command
5 0 * * *          varnholt  /usr/bin/daily -C /srv/varnholt --quiet >>/srv/varnholt/daily.log 2>&1 || echo "daily: exit status $?, see /srv/varnholt/daily.log"

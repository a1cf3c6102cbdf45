#!/bin/sh
# Stands in for the login program behind the test telnet server: shows the
# terminal type the server negotiated, then a login prompt.
echo "TERM=[$TERM]"
printf 'login: '
read -r name
echo "got [$name]"

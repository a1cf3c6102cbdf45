#!/bin/sh
# Stands in for the login program behind the test telnet server: shows the
# terminal type the server negotiated, then a login prompt, then the name
# typed. The pause at the end lets the server pass the last output on before
# it notices that this program has ended.
echo "TERM=[$TERM]"
printf 'login: '
read -r name
echo "got [$name]"
sleep 1

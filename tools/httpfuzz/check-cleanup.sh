#!/bin/sh
# The fuzzer's folder goes however the fuzzer ends. It is killed outright
# here: a finding ends it as abruptly, without exit handlers.
fuzzer=$1
tmp=$(mktemp -d) || exit 1
# What it finds meanwhile is not this check's: into a folder of its own,
# not the working folder.
artifacts=$(mktemp -d) || exit 1
trap 'rm -rf "$artifacts"' EXIT
TMPDIR=$tmp "$fuzzer" -max_total_time=600 -artifact_prefix="$artifacts/" >/dev/null 2>&1 &
pid=$!
i=0
while [ -z "$(ls -A "$tmp")" ] && [ $i -lt 3000 ]; do sleep 0.1; i=$((i + 1)); done
if [ -z "$(ls -A "$tmp")" ]; then
	echo "the fuzzer made no folder"
	kill -9 $pid
	rm -rf "$tmp"
	exit 1
fi
kill -9 $pid
wait $pid 2>/dev/null
i=0
while [ -n "$(ls -A "$tmp")" ] && [ $i -lt 3000 ]; do sleep 0.1; i=$((i + 1)); done
left=$(ls -A "$tmp")
rm -rf "$tmp"
if [ -n "$left" ]; then
	echo "left behind: $left"
	exit 1
fi
echo "folder removed"

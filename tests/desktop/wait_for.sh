# shellcheck shell=bash
# wait_for LIMIT_SECONDS DESCRIPTION COMMAND...: polls COMMAND until it succeeds, every `wait_poll`
# seconds (default 0.1); past the limit, the sourcing script's `fail` says "timed out waiting for
# DESCRIPTION".
wait_for() {
  local limit=$1 what=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for $what"
    sleep "${wait_poll:-0.1}"
  done
}

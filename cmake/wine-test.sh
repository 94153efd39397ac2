#!/bin/sh
# Runs a Windows test program under wine64 for ctest. The listing of a
# program's tests (--gtest_list_tests, when ctest starts) is tried up to three
# times: under load wine now and then ends a process at its start, without a
# line of output, and a listing that fails stops the whole ctest run instead
# of that program's tests. The tests themselves run once, as given.
wine=/usr/lib/wine/wine64
case " $* " in
  *" --gtest_list_tests "*)
    status=1
    for attempt in 1 2 3; do
      listing=$("$wine" "$@")
      status=$?
      if [ "$status" -eq 0 ]; then
        printf '%s\n' "$listing"
        exit 0
      fi
      echo "wine-test.sh: listing the tests of $1 failed (status $status, attempt $attempt)" >&2
    done
    printf '%s\n' "$listing"
    exit "$status"
    ;;
esac
exec "$wine" "$@"

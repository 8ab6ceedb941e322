# Sourced by the benchmark scripts: installs the packages they drive when missing and builds the
# release program into $pellux. Arguments: package:path pairs, the path telling whether the
# package is there.
need=()
for pkg in "$@"; do
  [ -x "${pkg#*:}" ] || need+=("${pkg%%:*}")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELLUX_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target pellux >/dev/null
pellux=$PWD/build-bench/pellux

#!/usr/bin/env bash
# Checks bench/chart.sh on canned tables: the SVG is well-formed XML (xmllint when installed,
# Python's parser always), every measured row is a bar whose height is its speed relative to
# the fastest peer of its workload, failed and absent rows are notes instead of bars, texts are
# escaped, and malformed tables fail without leaving a chart behind.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/pellux-chart-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

tab=$'\t'
cat > "$work/table.tsv" <<TABLE
1 GiB download${tab}pellux${tab}1.50${tab}1.50 GB/s
1 GiB download${tab}curl${tab}1.00${tab}1.00 GB/s
1 GiB download${tab}lftp${tab}0.50${tab}0.50 GB/s
1000 x 4 KiB down, 4 parallel${tab}pellux${tab}absent${tab}-
1000 x 4 KiB down, 4 parallel${tab}curl${tab}800${tab}800 files/s
1000 x 4 KiB down, 4 parallel${tab}lftp${tab}failed${tab}-
only pellux & <co>${tab}pellux${tab}40${tab}40 "files"/s
only pellux & <co>${tab}pellux-c0${tab}80${tab}80 files/s
TABLE
bash "$here/chart.sh" "$work/table.tsv" "$work/chart.svg" 'Title & <more>' 'load 1.0' ||
  fail "chart.sh failed on a good table"

if command -v xmllint >/dev/null 2>&1; then
  xmllint --noout "$work/chart.svg" || fail "xmllint rejects the SVG"
fi

# Every bar by its tooltip, "<workload>: <client> <label>, <ratio>x the fastest peer".
python3 - "$work/chart.svg" <<'PY' || fail "the SVG's content is wrong (above)"
import sys, xml.etree.ElementTree as ET
ns = {'s': 'http://www.w3.org/2000/svg'}
root = ET.parse(sys.argv[1]).getroot()
errors = []
bars = {}
for rect in root.iterfind('.//s:rect[@class="bar"]', ns):
    tip = rect.find('s:title', ns).text
    bars[tip.rsplit(',', 1)[0]] = (float(rect.get('y')), float(rect.get('height')))
expected = {
    '1 GiB download: pellux 1.50 GB/s': 1.5,
    '1 GiB download: curl 1.00 GB/s': 1.0,
    '1 GiB download: lftp 0.50 GB/s': 0.5,
    '1000 x 4 KiB down, 4 parallel: curl 800 files/s': 1.0,
    # No peer in the workload: relative to its fastest client.
    'only pellux & <co>: pellux 40 "files"/s': 0.5,
    'only pellux & <co>: pellux-c0 80 files/s': 1.0,
}
if set(bars) != set(expected):
    errors.append(f"bars {sorted(bars)} instead of {sorted(expected)}")
else:
    unit = bars['1 GiB download: curl 1.00 GB/s'][1]
    baseline = sum(bars['1 GiB download: curl 1.00 GB/s'])
    for name, ratio in expected.items():
        y, h = bars[name]
        if abs(h - ratio * unit) > 0.05: errors.append(f"{name}: height {h}, not {ratio} x {unit}")
        if abs(y + h - baseline) > 0.05: errors.append(f"{name}: does not stand on the axis")
    # The dashed line marks 1.00: the top of the fastest peer's bar.
    dashed = [l for l in root.iterfind('.//s:line', ns) if l.get('stroke-dasharray')]
    if len(dashed) != 1 or abs(float(dashed[0].get('y1')) - bars['1 GiB download: curl 1.00 GB/s'][0]) > 0.05:
        errors.append("the dashed line is not at the fastest peer's height")
texts = [''.join(t.itertext()) for t in root.iterfind('.//s:text', ns)]
for want in ['pellux: not in this build', 'lftp: failed', 'Title & <more>', 'load 1.0',
             '1000 x 4 KiB down', '4 parallel', 'only pellux & <co>']:
    if want not in texts: errors.append(f"no text {want!r}")
legend = [t for t in texts if t in ('pellux', 'curl', 'lftp', 'pellux-c0')]
if sorted(legend) != ['curl', 'lftp', 'pellux', 'pellux-c0']:
    errors.append(f"legend {legend}")
for e in errors: print(e)
sys.exit(1 if errors else 0)
PY

# Malformed tables: an error, and no chart (nor its temporary file) left at the path.
printf 'download\tpellux\t1.0\n' > "$work/short.tsv"
: > "$work/empty.tsv"
for bad in short empty; do
  if bash "$here/chart.sh" "$work/$bad.tsv" "$work/$bad.svg" title 2>/dev/null; then
    fail "chart.sh accepted the $bad table"
  fi
  [ ! -e "$work/$bad.svg" ] && [ ! -e "$work/$bad.svg.tmp" ] || fail "chart.sh left a file for the $bad table"
done

[ "$failures" = 0 ] && echo "chart: all checks passed"
exit $((failures > 0))

#!/usr/bin/env bash
# Draws a benchmark table as an SVG bar chart: one group of bars per workload, one bar per
# client, each bar's height its speed relative to the fastest peer (any client whose name does
# not start with "pellux") in that workload, labelled with the absolute speed.
# Usage: bench/chart.sh TABLE SVG TITLE [SUBTITLE]
# TABLE holds one tab-separated line per workload and client, in the order to draw them:
#   workload  client  speed  label
# speed is a number (higher is faster; only compared within a workload), "failed", or
# "absent" (the client cannot run that workload: no bar, a note instead). A workload label may
# hold ", " where it is to be broken into lines.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 TABLE SVG TITLE [SUBTITLE]" >&2; exit 2; }
table=$1 svg=$2 title=$3 subtitle=${4:-}
[ -s "$table" ] || { echo "chart: no rows in $table" >&2; exit 1; }

trap 'rm -f "$svg.tmp"' EXIT
awk -F '\t' -v title="$title" -v subtitle="$subtitle" '
function esc(s) { gsub(/&/, "\\&amp;", s); gsub(/</, "\\&lt;", s); gsub(/>/, "\\&gt;", s)
                  gsub(/"/, "\\&quot;", s); return s }
function peer(c) { return c !~ /^pellux/ }
function num(s) { return s ~ /^[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?$/ && s + 0 > 0 }
NF < 4 { printf "chart: line %d has %d fields, not 4\n", NR, NF > "/dev/stderr"; bad = 1; exit 1 }
{
  if (!($1 in group_index)) { group_index[$1] = ++groups; group_name[groups] = $1 }
  if (!($2 in client_index)) { client_index[$2] = ++clients; client_name[clients] = $2 }
  g = group_index[$1]; n = ++bars[g]
  bar_client[g, n] = $2; bar_speed[g, n] = $3; bar_label[g, n] = $4
  if (num($3) && peer($2) && $3 + 0 > best_peer[g]) best_peer[g] = $3 + 0
  if (num($3) && $3 + 0 > best_any[g]) best_any[g] = $3 + 0
}
END {
  if (bad) exit 1
  # A workload without a peer figure is drawn relative to its own fastest client.
  top_ratio = 1
  for (g = 1; g <= groups; g++) {
    base[g] = best_peer[g] > 0 ? best_peer[g] : best_any[g]
    for (n = 1; n <= bars[g]; n++)
      if (num(bar_speed[g, n]) && bar_speed[g, n] / base[g] > top_ratio)
        top_ratio = bar_speed[g, n] / base[g]
  }
  step = 0.25; while (top_ratio / step > 8) step *= 2
  axis_top = step * int(top_ratio / step + 0.999999)
  if (axis_top < top_ratio) axis_top += step

  split("#1f5fa8 #6aa6e0 #d9822b #5b9e4d #8c6bb1 #c2524a #7f7f7f #b5a22e", palette, " ")
  bar_w = 22; bar_gap = 4; group_pad = 14
  left = 78; label_room = 130; top = 64 + label_room; plot_h = 300; bottom_room = 78
  # Every group is wide enough for its name (two lines of about 18 characters), bars centred.
  x = left
  for (g = 1; g <= groups; g++) {
    span = bars[g] * (bar_w + bar_gap) - bar_gap
    room = span + 2 * group_pad < 136 ? 136 : span + 2 * group_pad
    group_x[g] = x + (room - span) / 2; x += room
  }
  plot_right = x; width = plot_right + 150; height = top + plot_h + bottom_room
  # Wide enough for the title and the subtitle too (about 10 and 7 pixels a character).
  if (left + length(title) * 10 + 20 > width) width = left + length(title) * 10 + 20
  if (left + length(subtitle) * 7 + 20 > width) width = left + length(subtitle) * 7 + 20
  legend_x = plot_right + 24
  y_of_ratio = plot_h / axis_top

  printf "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
  printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"12\">\n", width, height, width, height
  printf "<title>%s</title>\n", esc(title)
  printf "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", width, height
  printf "<text x=\"%d\" y=\"26\" font-size=\"17\" font-weight=\"bold\">%s</text>\n", left, esc(title)
  if (subtitle != "") printf "<text x=\"%d\" y=\"46\" fill=\"#444444\">%s</text>\n", left, esc(subtitle)

  # Grid lines and the y axis: 1.0 is the fastest peer, drawn dashed.
  for (r = 0; r <= axis_top + step / 2; r += step) {
    y = top + plot_h - r * y_of_ratio
    dash = (r > 0.999 && r < 1.001) ? " stroke-dasharray=\"6 3\" stroke=\"#333333\"" : " stroke=\"#dddddd\""
    printf "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"%s/>\n", left, y, plot_right, y, dash
    printf "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%.2f</text>\n", left - 6, y + 4, r
  }
  printf "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#333333\"/>\n", left, top, left, top + plot_h
  printf "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#333333\"/>\n", left, top + plot_h, plot_right, top + plot_h
  printf "<text transform=\"translate(22 %d) rotate(-90)\" text-anchor=\"middle\">speed relative to the fastest peer (1.00, dashed)</text>\n", top + plot_h / 2
  printf "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">workload (bar labels: measured speed)</text>\n", (left + plot_right) / 2, height - 10

  for (g = 1; g <= groups; g++) {
    for (n = 1; n <= bars[g]; n++) {
      c = bar_client[g, n]; s = bar_speed[g, n]
      bx = group_x[g] + (n - 1) * (bar_w + bar_gap); cx = bx + bar_w / 2
      colour = palette[(client_index[c] - 1) % 8 + 1]
      if (num(s)) {
        ratio = s / base[g]; h = ratio * y_of_ratio; y = top + plot_h - h
        printf "<rect class=\"bar\" x=\"%d\" y=\"%.2f\" width=\"%d\" height=\"%.2f\" fill=\"%s\"><title>%s: %s %s, %.2fx the fastest peer</title></rect>\n", bx, y, bar_w, h, colour, esc(group_name[g]), esc(c), esc(bar_label[g, n]), ratio
        printf "<text transform=\"translate(%.1f %.1f) rotate(-90)\" font-size=\"11\">%s</text>\n", cx + 4, y - 4, esc(bar_label[g, n])
      } else {
        note = s == "absent" ? "not in this build" : "failed"
        printf "<text class=\"%s\" transform=\"translate(%.1f %d) rotate(-90)\" font-size=\"11\" fill=\"#b00000\">%s: %s</text>\n", s == "absent" ? "absent" : "failed", cx + 4, top + plot_h - 4, esc(c), note
      }
    }
    # The workload name under its bars, broken at ", ".
    lines = split(group_name[g], part, ", ")
    gx = group_x[g] + (bars[g] * (bar_w + bar_gap) - bar_gap) / 2
    for (l = 1; l <= lines; l++)
      printf "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n", gx, top + plot_h + 18 + (l - 1) * 15, esc(part[l])
  }

  printf "<text x=\"%d\" y=\"%d\" font-weight=\"bold\">client</text>\n", legend_x, top
  for (i = 1; i <= clients; i++) {
    ly = top + 10 + (i - 1) * 20
    printf "<rect x=\"%d\" y=\"%d\" width=\"14\" height=\"14\" fill=\"%s\"/>\n", legend_x, ly, palette[(i - 1) % 8 + 1]
    printf "<text x=\"%d\" y=\"%d\">%s</text>\n", legend_x + 20, ly + 12, esc(client_name[i])
  }
  printf "</svg>\n"
}' "$table" > "$svg.tmp"
mv "$svg.tmp" "$svg"

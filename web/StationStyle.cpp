/*
 * Holds the pages' style sheet as one string constant. Its class names are an agreement with the
 * markup: the script builds tile- and outcome- classes from the state and outcome in each status
 * event, so a renamed state loses its colour here without any error. A state with no rule of its
 * own keeps the grey edge of the plain tile.
 */
#include "web/StationStyle.h"

namespace web {

const char* StationStyle() {
  // Order matters among the tile rules: .tile and .tile-done weigh the same, so the state's
  // colours win only because they come later. Empty paragraphs in a tile are hidden because the
  // script adds the reader, progress and problem lines even when they have no text. Record cells
  // use pre-wrap to keep the spaces in the data, and break-all so that a long unbroken record does
  // not widen the table.
  return R"css(:root { color-scheme: light; font-family: system-ui, sans-serif; }
body { margin: 0; background: #f5f6f8; color: #1c2430; }
header { background: #24364f; color: #fff; padding: 0.6em 1.2em; display: flex; gap: 2em; align-items: baseline; }
header h1 { font-size: 1.2em; margin: 0; }
header nav a { color: #dbe6f5; margin-right: 1em; text-decoration: none; }
header nav a:hover { text-decoration: underline; }
header form.logout { margin-left: auto; }
main { padding: 1em 1.2em; max-width: 80em; }
section { background: #fff; border: 1px solid #d9dde3; border-radius: 6px; padding: 0.8em 1em; margin-bottom: 1em; overflow-x: auto; }
h2 { font-size: 1.05em; margin: 0 0 0.6em; }
table { border-collapse: collapse; width: 100%; font-size: 0.92em; }
th, td { text-align: left; padding: 0.25em 0.6em; border-bottom: 1px solid #eceff3; vertical-align: top; }
th { background: #f0f2f5; font-weight: 600; }
td.number, th.number { text-align: right; font-variant-numeric: tabular-nums; }
table.downloads td, table.readers td { white-space: nowrap; }
td.record { font-family: ui-monospace, monospace; white-space: pre-wrap; word-break: break-all; }
.outcome-complete { color: #1d7a35; }
.outcome-failed, .outcome-stopped { color: #b3261e; }
.outcome-running { color: #8a6100; }
.totals { display: flex; gap: 2em; flex-wrap: wrap; }
.totals div { font-size: 0.9em; }
.totals strong { display: block; font-size: 1.6em; }
svg.chart { width: 100%; max-width: 720px; height: auto; }
svg.chart text { fill: #4a5563; }
form.filter { display: flex; flex-wrap: wrap; gap: 0.6em 1em; align-items: end; margin-bottom: 0.8em; }
form.filter label { display: flex; flex-direction: column; font-size: 0.85em; }
.paging { margin-top: 0.6em; display: flex; gap: 1.5em; }
.error { background: #fdecea; border-color: #f1b0aa; }
.tiles { display: flex; flex-wrap: wrap; gap: 0.8em; }
.tile { flex: 1 1 14em; max-width: 22em; border: 1px solid #d9dde3; border-left: 6px solid #9aa4b1; border-radius: 6px; padding: 0.5em 0.8em; background: #fbfcfd; }
.tile h3 { font-size: 0.95em; margin: 0 0 0.3em; word-break: break-all; }
.tile p { margin: 0.15em 0; font-size: 0.9em; }
.tile p:empty { display: none; }
.tile .state { font-size: 1.25em; font-weight: 600; }
.tile-downloading { border-left-color: #3b6ea5; background: #eef4fb; }
.tile-done { border-left-color: #1d7a35; background: #edf7ef; }
.tile-failed, .tile-needs-attention { border-left-color: #b3261e; background: #fdecea; }
.tile-docked, .tile-initializing { border-left-color: #8a6100; }
.tile .problem { color: #b3261e; }
.live { color: #6b7684; font-size: 0.8em; }
.live.lost { color: #b3261e; }
footer { color: #6b7684; font-size: 0.8em; padding: 0 1.2em 1em; }
)css";
}

}  // namespace web

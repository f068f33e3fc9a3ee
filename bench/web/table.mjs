// One table of every page benchmark's figures: each benchmark records its figures, beside their
// floor and target, in the file that `run.sh all` names (BENCH_WEB_TABLE); run alone, it records
// nothing. `node table.mjs <file>` prints the table.
import fs from 'node:fs';

/**
 * One figure: its value (with `unit`), the floor measured beside it in the same run (or
 * undefined), the target as text and whether it is met (undefined where there is none).
 */
export function record(bench, figure, { value, unit, floor, target, met }) {
  const file = process.env.BENCH_WEB_TABLE;
  if (!file) return;
  fs.appendFileSync(file, `${JSON.stringify({ bench, figure, value, unit, floor, target, met })}\n`);
}

function cell(value, unit) {
  if (value === undefined || value === null) return '';
  const text = Math.abs(value) >= 100 ? value.toFixed(0) : value.toFixed(2);
  return unit ? `${text} ${unit}` : text;
}

function print(file) {
  const rows = fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
  const table = [['benchmark', 'figure', 'value', 'floor', 'target', '']];
  for (const r of rows)
    table.push([
      r.bench,
      r.figure,
      cell(r.value, r.unit),
      cell(r.floor, r.unit),
      r.target ?? '',
      r.met === undefined ? '' : r.met ? 'met' : 'MISSED',
    ]);
  const widths = table[0].map((_, i) => Math.max(...table.map((row) => row[i].length)));
  for (const row of table)
    console.log(
      row
        .map((c, i) => c.padEnd(widths[i]))
        .join('  ')
        .trimEnd(),
    );
}

if (import.meta.url === `file://${process.argv[1]}`) print(process.argv[2]);

// The scripts written inside the overlay pages (overlays/*.html), for the style check: ESLint
// reads them through `processor`, and this file run by Node checks or lays them out with Prettier
// (node ui/overlay-scripts.js check|format <pages>). The pages' style sheets keep their own layout.
//
// A page is a template whose placeholders the server fills: each is read as a stand-in of the
// same length that a script may hold ("{{PORT}}" as the name `__PORT__`), so that places in the
// script are places in the page.
import { readFile, writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import * as prettier from 'prettier';

const PLACEHOLDERS = [
  ['{{PORT}}', '__PORT__'],
  ['{{STYLE}}', '__STYLE__'],
];
const swap = (text, from, to) => PLACEHOLDERS.reduce((out, pair) => out.split(pair[from]).join(pair[to]), text);
const toScript = (text) => swap(text, 0, 1);
const toPage = (text) => swap(text, 1, 0);

// The inline scripts of a page (a <script> with a src has none), each with where it starts.
export function scriptsOf(page) {
  const found = [];
  for (const match of page.matchAll(/<script>([\s\S]*?)<\/script>/g)) {
    const offset = match.index + '<script>'.length;
    const before = page.slice(0, offset).split('\n');
    found.push({ text: toScript(match[1]), offset, line: before.length, column: before[before.length - 1].length + 1 });
  }
  return found;
}

// The scripts of each page between ESLint's two calls, to put its findings back in their places.
const pending = new Map();

export const processor = {
  meta: { name: 'overlay-scripts', version: '1.0.0' },
  supportsAutofix: true,
  preprocess(page, filename) {
    const scripts = scriptsOf(page);
    pending.set(filename, scripts);
    return scripts.map((script, n) => ({ text: script.text, filename: `${n}.js` }));
  },
  postprocess(perScript, filename) {
    const scripts = pending.get(filename) ?? [];
    pending.delete(filename);
    return perScript.flatMap((messages, n) => {
      const { offset, line, column } = scripts[n];
      const place = (l, c) => ({ line: l + line - 1, column: l === 1 ? c + column - 1 : c });
      return messages.map((message) => {
        const moved = { ...message, ...place(message.line, message.column) };
        if (message.endLine !== undefined) {
          const end = place(message.endLine, message.endColumn);
          moved.endLine = end.line;
          moved.endColumn = end.column;
        }
        if (message.fix) {
          const [from, to] = message.fix.range;
          moved.fix = { range: [from + offset, to + offset], text: toPage(message.fix.text) };
        }
        return moved;
      });
    });
  },
};

// Each inline script as Prettier lays it out, on the lines between its tags.
async function laidOut(file, page) {
  const options = { ...(await prettier.resolveConfig(file)), parser: 'babel' };
  let out = '';
  let at = 0;
  for (const script of scriptsOf(page)) {
    out += page.slice(at, script.offset) + '\n' + toPage(await prettier.format(script.text, options));
    at = script.offset + toPage(script.text).length;
  }
  return out + page.slice(at);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [mode, ...files] = process.argv.slice(2);
  if (mode !== 'check' && mode !== 'format') {
    console.error('usage: node ui/overlay-scripts.js check|format <pages>');
    process.exit(2);
  }
  let out = 0;
  for (const file of files) {
    const page = await readFile(file, 'utf8');
    let wanted;
    try {
      wanted = await laidOut(file, page);
    } catch (error) {
      console.error(`${file}: ${error.message}`);
      out += 1;
      continue;
    }
    if (wanted === page) continue;
    if (mode === 'format') await writeFile(file, wanted);
    else {
      console.error(`${file}: a script is out of style`);
      out += 1;
    }
  }
  process.exit(out > 0 ? 1 : 0);
}

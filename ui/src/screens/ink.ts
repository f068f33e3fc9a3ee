// Letters drawn on a colour that the data or an action list chooses: white where white reads on
// it (WCAG AA, 4.5:1), else near-black.
const channel = (v: number) => {
  const c = v / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
};

/** The relative luminance of a "#rrggbb" or "#rgb" colour; null for any other text. */
export function luminance(colour: string): number | null {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(colour.trim());
  if (!m) return null;
  const hex = m[1].length === 3 ? [...m[1]].map((c) => c + c).join('') : m[1];
  const [r, g, b] = [0, 2, 4].map((i) => channel(parseInt(hex.slice(i, i + 2), 16)));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export const DARK_INK = '#18181b';

/** White on `background` when it reads there at 4.5:1, else the dark ink; white for a colour it cannot read. */
export function inkOn(background: string): string {
  const l = luminance(background);
  if (l === null) return '#fff';
  return 1.05 / (l + 0.05) >= 4.5 ? '#fff' : DARK_INK;
}

import { describe, expect, it } from 'vitest';
import { DARK_INK, inkOn } from './ink';

describe('inkOn', () => {
  it.each([
    ['#7c3aed', '#fff'],
    ['#dc2626', '#fff'],
    ['#000', '#fff'],
    // White reads at less than 4.5:1 on these.
    ['#8b5cf6', DARK_INK],
    ['#eab308', DARK_INK],
    ['#0EA5E9', DARK_INK],
    ['#ffffff', DARK_INK],
    ['#FFF', DARK_INK],
    // Not a colour it can read: the letters stay white.
    ['rebeccapurple', '#fff'],
    ['', '#fff'],
  ])('%s takes %s', (background, ink) => {
    expect(inkOn(background)).toBe(ink);
  });
});

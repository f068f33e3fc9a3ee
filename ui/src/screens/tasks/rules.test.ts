import { expect, it } from 'vitest';
import type { Project } from '../../api/tasks';
import { dropOrder, progressOf } from './rules';

const p = (id: string, archived = false) => ({ id, archived, tasks: [] }) as unknown as Project;

it('moves a dropped project to the index of the one dropped on, hidden archived projects last', () => {
  const projects = [p('a'), p('x', true), p('b'), p('c')];
  const cases: [boolean, string, string, string[] | null][] = [
    [false, 'a', 'c', ['b', 'c', 'a', 'x']], // moved down: lands after the target
    [false, 'c', 'a', ['c', 'a', 'b', 'x']], // moved up: lands before it
    [true, 'x', 'c', ['a', 'b', 'c', 'x']],
    [true, 'c', 'x', ['a', 'c', 'x', 'b']],
    [false, 'x', 'a', null], // a hidden row is not listed
    [false, 'a', 'gone', null],
  ];
  for (const [showArchived, dragged, target, expected] of cases)
    expect(dropOrder(projects, showArchived, dragged, target), `${dragged} on ${target}`).toEqual(expected);
});

it('counts the share of completed tasks, 0 without tasks', () => {
  const tasks = (done: boolean[]) => ({ tasks: done.map((completed) => ({ completed })) }) as unknown as Project;
  expect(progressOf(tasks([]))).toEqual({ done: 0, total: 0, percent: 0 });
  expect(progressOf(tasks([true, false, false, false]))).toEqual({ done: 1, total: 4, percent: 25 });
});

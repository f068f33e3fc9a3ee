// The Task List screen on the real program: an archived first project is selected on opening
// without telling the overlay, a click on a project makes the overlay show it, a drop with the
// archived projects hidden sends their ids last, and a task added on the screen lands in the file.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { freePort, makeHome, startApp, until } from './harness.mjs';

let app;
let dirs;
let overlayPort;

const stamp = '2026-01-01T00:00:00+00:00';
const project = (id, name, archived, tasks = []) => ({
  id,
  name,
  description: null,
  color: '#6b7280',
  tasks,
  created_at: stamp,
  archived,
});

before(async () => {
  dirs = makeHome();
  const data = {
    projects: [
      project('p-arch', 'Old Stream', true, [
        { id: 't-1', title: 'Archived task', completed: false, created_at: stamp, completed_at: null },
      ]),
      project('p-b', 'Launch', false),
      project('p-c', 'Chores', false),
    ],
    quick_tasks: [],
  };
  fs.mkdirSync(path.join(dirs.HOME, '.corvuline'), { recursive: true });
  fs.writeFileSync(path.join(dirs.HOME, '.corvuline', 'tasks.json'), JSON.stringify(data, null, 2));
  overlayPort = await freePort();
  app = await startApp({ dirs, env: { CORVULINE_OVERLAY_PORT: String(overlayPort) } });
});

after(async () => {
  await app?.kill();
  if (dirs) fs.rmSync(dirs.HOME, { recursive: true, force: true });
});

const heading = `document.querySelector('.tasks-main-head h2')?.textContent ?? null`;
const rows = `[...document.querySelectorAll('.tasks-project')].map((r) => r.dataset.projectId)`;
const readPage = (expr) => app.evaluate(expr);

async function overlayShows() {
  const reply = await fetch(`http://127.0.0.1:${overlayPort}/tasks/state`);
  return (await reply.json()).selected_project?.name ?? null;
}

async function projectOrder() {
  const reply = await app.call('get_task_data');
  assert.ok(reply.ok, reply.error);
  return reply.value.projects.map((p) => p.id);
}

// A drag of one row onto another, as the browser sends it.
async function drag(from, onto) {
  const fire = (type, id) => `document.querySelector('[data-project-id="${id}"]')
      .dispatchEvent(new DragEvent('${type}', { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() }))`;
  await app.evaluate(`${fire('dragstart', from)}, new Promise((r) => requestAnimationFrame(() => r(true)))`);
  await app.evaluate(`${fire('dragover', onto)}, ${fire('drop', onto)}, ${fire('dragend', from)}, true`);
}

test('the streamer picks the overlay project, reorders by dragging and adds a task', async () => {
  await app.goTo('/tasks');
  await app.waitForSelector('.tasks-main-head h2', 20000);

  // The archived first project is shown, though the sidebar hides it, and nothing was stored.
  assert.equal(await readPage(heading), 'Old Stream');
  assert.deepEqual(await readPage(rows), ['p-b', 'p-c']);
  assert.equal(fs.existsSync(path.join(dirs.HOME, '.corvuline', 'task_settings.json')), false);
  assert.equal(await overlayShows(), 'Launch');

  // A click stores the choice, and the overlay follows it.
  await app.click('[data-project-id="p-c"] .tasks-project-button');
  await until(readPage.bind(null, heading), (h) => h === 'Chores', 'Chores shown');
  await until(overlayShows, (name) => name === 'Chores', 'overlay shows Chores');
  const settings = await app.call('get_task_settings');
  assert.equal(settings.value.overlay_selected_project_id, 'p-c');

  // Chores dropped on Launch: the archived project goes last.
  await drag('p-c', 'p-b');
  await app.waitForLog('[TaskList] Reordered projects');
  assert.deepEqual(await projectOrder(), ['p-c', 'p-b', 'p-arch']);
  await until(readPage.bind(null, rows), (r) => JSON.stringify(r) === '["p-c","p-b"]', 'rows reordered');

  // A task typed on the screen is written to the file.
  await app.type('.tasks-add input', ' Mic check ');
  const { Input } = app.page.client;
  await Input.dispatchKeyEvent({ type: 'rawKeyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
  await Input.dispatchKeyEvent({ type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
  await app.waitForLog('[TaskList] Added task to project: Mic check');
  await app.waitForSelector('.tasks-task .tasks-task-title');
  const saved = JSON.parse(fs.readFileSync(path.join(dirs.HOME, '.corvuline', 'tasks.json'), 'utf8'));
  assert.deepEqual(
    saved.projects[0].tasks.map((t) => t.title),
    ['Mic check'],
  );
});

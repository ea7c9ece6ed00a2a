// Taking notes in the Notes view: the consent sheet, the live panel and its events, the notes
// pad, stopping and writing, importing a recording, templates and a meeting taken on the pill.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { sharedBrowser, text, texts, shown, toastShown, callsOf, takeCommands } = require('./main-window');
const { NOW, note, openNotes, until, hold, release } = require('./notes-side');

const browser = sharedBrowser();

const CONSENTED = { 'consent-ack': '1' };
const LIVE = { kind: 'meeting', elapsed: 0, lines: [] };
const toastSaid = (page) => until(page, () => document.getElementById('toast').classList.contains('show'));
const dialogOpen = (page, id) => page.evaluate((d) => document.getElementById(d).open, id);
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
// Starts meeting notes with consent given; the native side then reports the recording.
async function startMeeting(page, status = LIVE) {
  await h.answer(page, 'notes_status', { value: status });
  await page.click('#start-meeting');
  await until(page, () => !document.querySelector('#notes-live').hidden);
}

describe('starting notes', () => {
  it('asks for consent before the first meeting only: Start waits for the box, Cancel starts nothing', async () => {
    const page = await openNotes(browser());
    await page.click('#start-meeting');
    await until(page, () => document.getElementById('consent-dialog').open);
    assert.equal(await page.evaluate(() => document.getElementById('consent-go').disabled), true);
    await page.click('#consent-ok');
    assert.equal(await page.evaluate(() => document.getElementById('consent-go').disabled), false);
    await page.click('#consent-ok');
    assert.equal(await page.evaluate(() => document.getElementById('consent-go').disabled), true);
    await page.click('#consent-dialog button[value=""]');
    await h.settle(page);
    assert.equal(await dialogOpen(page, 'consent-dialog'), false);
    assert.equal(await stored(page, 'consent-ack'), null);
    assert.deepEqual(await callsOf(page, 'notes_start'), []);

    await page.click('#start-meeting');
    await until(page, () => document.getElementById('consent-dialog').open);
    assert.equal(await page.evaluate(() => document.getElementById('consent-ok').checked), false);
    await page.click('#consent-ok');
    await page.click('#consent-go');
    await until(page, () => !document.querySelector('#notes-live').hidden);
    assert.deepEqual(await callsOf(page, 'notes_start'), [{ kind: 'meeting' }]);
    assert.equal(await stored(page, 'consent-ack'), '1');

    // Once accepted, a later meeting starts at once.
    await page.reload();
    await until(page, () => typeof startNotes === 'function');
    await page.click('button.nav[data-view="notes"]');
    await until(page, () => !document.querySelector('#notes-start').hidden);
    await h.takeCalls(page);
    await page.click('#start-meeting');
    await until(page, () => window.__fake.calls.some((call) => call.command === 'notes_start'));
    assert.equal(await dialogOpen(page, 'consent-dialog'), false);
    await page.close();
  });

  it('copies the message for the chat from the consent sheet', async () => {
    const page = await openNotes(browser());
    await page.evaluate(() => {
      window.__copied = [];
      navigator.clipboard.writeText = async (value) => { window.__copied.push(value); };
    });
    await page.click('#start-meeting');
    await until(page, () => document.getElementById('consent-dialog').open);
    await page.click('#consent-copy');
    await toastSaid(page);
    assert.deepEqual(await page.evaluate(() => window.__copied),
      ['Heads up: I\'m taking notes with Tirnel. It keeps a transcript for my notes; no audio is saved.']);
    assert.equal(await toastShown(page), 'Copied. Paste it in the meeting chat.');
    assert.equal(await dialogOpen(page, 'consent-dialog'), true);
    await page.close();
  });

  const thinking = [
    ['"Meeting notes" turns into "Think out loud"', 'meeting', 'think'],
    ['any other template stays', 'retro', 'retro'],
  ];
  for (const [name, chosen, sent] of thinking) {
    it(`thinks out loud without asking for consent: ${name}`, async () => {
      const page = await openNotes(browser());
      await page.selectOption('#note-template', chosen);
      await startThinking(page);
      assert.deepEqual(await callsOf(page, 'notes_start'), [{ kind: 'thinking' }]);
      assert.equal(await dialogOpen(page, 'consent-dialog'), false);
      assert.equal(await stored(page, 'note-template'), sent);
      assert.equal(await text(page, '#notes-live-kind'), 'Thinking out loud');
      assert.equal(await shown(page, '#notes-attendees'), false);
      assert.equal(await shown(page, '#notes-pad'), true);
      await page.close();
    });
  }

  const doubles = [['#start-thinking', 'notes_start'], ['#start-upload', 'notes_import']];
  for (const [button, command] of doubles) {
    it(`starts once when ${button} is clicked again before the first answer`, async () => {
      const page = await openNotes(browser());
      await hold(page, command);
      await page.click(button);
      await page.click(button);
      assert.equal((await callsOf(page, command)).length, 1);
      await release(page, command, { error: 'Refused.' });
      await toastSaid(page);
      await page.click(button);
      assert.equal((await callsOf(page, command)).length, 1);
      await page.close();
    });
  }

  it('shows a refused start in the toast and stays idle', async () => {
    const page = await openNotes(browser(), { answers: { notes_start: { error: 'Finish the current action before starting notes.' } } });
    await page.click('#start-thinking');
    await toastSaid(page);
    assert.equal(await toastShown(page), 'Finish the current action before starting notes.');
    assert.equal(await shown(page, '#notes-start'), true);
    assert.equal(await shown(page, '#notes-live'), false);
    await page.close();
  });
});

async function startThinking(page) {
  await page.click('#start-thinking');
  await until(page, () => !document.querySelector('#notes-live').hidden);
}

describe('the live panel', () => {
  it('runs its clock from the recording\'s elapsed seconds, past an hour as minutes', async () => {
    const page = await openNotes(browser(), { answers: { notes_status: { value: { ...LIVE, elapsed: 4499 } } } });
    assert.equal(await text(page, '#notes-timer'), '74:59');
    await page.clock.runFor(1000);
    assert.equal(await text(page, '#notes-timer'), '75:00');
    await page.clock.runFor(60000);
    assert.equal(await text(page, '#notes-timer'), '76:00');
    await page.close();
  });

  it('appends each line as it comes, in place of the waiting sentence', async () => {
    const page = await openNotes(browser(), { storage: CONSENTED });
    await startMeeting(page);
    assert.deepEqual(await texts(page, '#notes-lines p'), ['Listening… sentences appear here about a minute after they\'re said.']);
    await h.emit(page, 'notes-line', { who: 'me', text: 'Hello.', at: 0 });
    await h.emit(page, 'notes-line', { who: 'them', text: 'Hi.', at: 900, speaker: 3 });
    assert.deepEqual(await texts(page, '#notes-lines p'), ['Me Hello.', 'Speaker 3 Hi.']);
    await page.close();
  });

  it('keeps "Reconnecting" until the next line and the other warnings until replaced; passing news goes after 8 seconds', async () => {
    const page = await openNotes(browser(), { storage: CONSENTED });
    await startMeeting(page);
    const status = () => page.evaluate(() => {
      const line = document.getElementById('notes-status');
      return line.hidden ? null : line.textContent;
    });
    // Whether the service was never reached or the connection dropped.
    for (const sentence of ['Can\'t reach Tirnel yet. Still trying… nothing said is lost.',
      'Connection dropped. Reconnecting… nothing said is lost.']) {
      await h.emit(page, 'notes-audio', sentence);
      await page.clock.runFor(60000);
      assert.equal(await status(), sentence);
      await h.emit(page, 'notes-line', { who: 'me', text: 'Back.', at: 0 });
      assert.equal(await status(), null);
    }

    await h.emit(page, 'notes-audio', 'We haven\'t heard your microphone for a minute. Is it muted?');
    await h.emit(page, 'notes-line', { who: 'me', text: 'Still here.', at: 1 });
    await page.clock.runFor(60000);
    assert.equal(await status(), 'We haven\'t heard your microphone for a minute. Is it muted?');

    await h.emit(page, 'notes-audio', 'Your microphone changed. Still recording.');
    await page.clock.runFor(7999);
    assert.equal(await status(), 'Your microphone changed. Still recording.');
    // A new sentence restarts the full wait.
    await h.emit(page, 'notes-audio', 'Your speakers changed. Still recording.');
    await page.clock.runFor(7999);
    assert.equal(await status(), 'Your speakers changed. Still recording.');
    await page.clock.runFor(1);
    assert.equal(await status(), null);
    await page.close();
  });

  it('keeps the typed notes over a reload during the recording and clears them when the next one starts', async () => {
    const page = await openNotes(browser(), { storage: CONSENTED });
    await startMeeting(page);
    await page.fill('#notes-attendees', 'Dana, Lee');
    await page.fill('#notes-pad', 'seats: 40');
    assert.deepEqual(JSON.parse(await stored(page, 'notes-pad')), { attendees: 'Dana, Lee', typed: 'seats: 40' });
    await page.reload();
    await until(page, () => typeof startNotes === 'function');
    await h.answer(page, 'notes_status', { value: { ...LIVE, elapsed: 70, lines: [{ who: 'them', text: 'So far.', at: 0 }] } });
    await page.click('button.nav[data-view="notes"]');
    await until(page, () => !document.querySelector('#notes-live').hidden);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('notes-attendees').value, document.getElementById('notes-pad').value]),
      ['Dana, Lee', 'seats: 40']);
    assert.deepEqual(await texts(page, '#notes-lines p'), ['Them So far.']);
    assert.equal(await text(page, '#notes-timer'), '1:10');

    await h.answer(page, 'notes_stop', { error: 'Couldn\'t write the notes. Try again.' });
    await h.answer(page, 'notes_status', { value: null });
    await page.click('#notes-stop');
    await toastSaid(page);
    // A failed stop keeps the pad.
    assert.notEqual(await stored(page, 'notes-pad'), null);
    await until(page, () => !document.querySelector('#notes-start').hidden);
    await page.click('#start-thinking');
    await until(page, () => window.__fake.calls.some((call) => call.command === 'notes_start'));
    await until(page, () => localStorage.getItem('notes-pad') === null);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('notes-attendees').value, document.getElementById('notes-pad').value]),
      ['', '']);
    await page.close();
  });
});

describe('stopping and writing', () => {
  it('sends the stored template and the trimmed pad, then opens the written note', async () => {
    const written = note({ at: NOW, title: 'Seats', notes: '## Seats\n- 40' });
    const page = await openNotes(browser(), {
      notes: [written], storage: { ...CONSENTED, 'note-template': 'deal' }, answers: { notes_stop: { value: written } },
    });
    await startMeeting(page);
    await page.fill('#notes-attendees', '  Dana ');
    await page.fill('#notes-pad', '\n seats: 40 \n');
    await hold(page, 'notes_stop');
    await page.click('#notes-stop');
    await until(page, () => !document.querySelector('#notes-writing').hidden);
    assert.equal(await text(page, '#notes-writing'), 'Writing your notes…');
    assert.equal(await shown(page, '#notes-live'), false);
    assert.equal(await shown(page, '#notes-start'), false);
    const [stop] = await callsOf(page, 'notes_stop');
    assert.equal(stop.template.id, 'deal');
    assert.equal(stop.template.name, 'Deal review');
    assert.deepEqual(stop.context, { attendees: 'Dana', typed: 'seats: 40', event: '' });
    await h.answer(page, 'notes_status', { value: null });
    await release(page, 'notes_stop', { value: written });
    await until(page, () => !document.querySelector('#note-view').hidden);
    assert.deepEqual(await texts(page, '#note-body > *'), ['Seats', '40']);
    assert.equal(await stored(page, 'notes-pad'), null);
    assert.equal(await shown(page, '#notes-writing'), false);
    await page.close();
  });

  it('opens a note whose writer failed with the sentence to rewrite it', async () => {
    const failed = note({ at: NOW, notes: '', title: 'Untitled notes' });
    const page = await openNotes(browser(), { notes: [failed], storage: CONSENTED, answers: { notes_stop: { value: failed } } });
    await startMeeting(page);
    await h.answer(page, 'notes_status', { value: null });
    await page.click('#notes-stop');
    await until(page, () => !document.querySelector('#note-view').hidden);
    assert.deepEqual(await texts(page, '#note-body > *'), ['The notes couldn\'t be written. Try Rewrite below; the transcript is saved.']);
    assert.equal(await page.evaluate(() => document.getElementById('note-rewrite').disabled), false);
    await page.close();
  });

  it('says that nothing was said and opens no note when the recording has no lines', async () => {
    const silent = note({ at: NOW, notes: '', lines: [] });
    const page = await openNotes(browser(), { notes: [silent], storage: CONSENTED, answers: { notes_stop: { value: silent } } });
    await startMeeting(page);
    await h.answer(page, 'notes_status', { value: null });
    await page.click('#notes-stop');
    await until(page, () => !document.querySelector('#notes-start').hidden);
    await h.settle(page);
    assert.equal(await toastShown(page), 'Nothing was said, so there\'s nothing to write up.');
    assert.equal(await shown(page, '#note-view'), false);
    assert.deepEqual(await callsOf(page, 'notes_get'), []);
    await page.close();
  });

  it('opens a stopped meeting whose audio went unheard and says how much, with or without lines', async () => {
    for (const lines of [[], note().lines]) {
      const unheard = note({ at: NOW, notes: '', lines, untranscribed: 125, untranscribed_why: 'Tirnel stopped answering.' });
      const page = await openNotes(browser(), { notes: [unheard], storage: CONSENTED, answers: { notes_stop: { value: unheard } } });
      await startMeeting(page);
      await h.answer(page, 'notes_status', { value: null });
      await page.click('#notes-stop');
      await until(page, () => !document.querySelector('#note-view').hidden);
      assert.equal(await text(page, '#note-untranscribed'),
        '2:05 of the recording couldn\'t be transcribed: Tirnel stopped answering.', `${lines.length} lines`);
      assert.equal(await shown(page, '#note-untranscribed'), true);
      await page.close();
    }
  });

  it('writes the notes when the capture breaks down, after saying why', async () => {
    const page = await openNotes(browser(), { storage: CONSENTED });
    await startMeeting(page);
    await hold(page, 'notes_stop');
    await h.emit(page, 'notes-interrupted', 'Your microphone stopped working.');
    assert.equal(await toastShown(page), 'Your microphone stopped working.');
    assert.equal((await callsOf(page, 'notes_stop')).length, 1);
    await page.close();
  });

  it('writes once when the capture breaks down while its notes are already being written', async () => {
    const page = await openNotes(browser(), { storage: CONSENTED });
    await startMeeting(page);
    await hold(page, 'notes_stop');
    await page.click('#notes-stop');
    await h.emit(page, 'notes-interrupted', 'Your microphone stopped working.');
    assert.equal(await toastShown(page), 'Your microphone stopped working.');
    assert.equal((await callsOf(page, 'notes_stop')).length, 1);
    await page.close();
  });

  it('falls back to "Meeting notes" for a stored template that no longer exists', async () => {
    const page = await openNotes(browser(), { storage: { ...CONSENTED, 'note-template': 'workspace-7-2' } });
    assert.equal(await page.evaluate(() => document.getElementById('note-template').selectedIndex), 0);
    await startMeeting(page);
    // The workspace whose template was chosen is left while the meeting runs.
    await page.evaluate(() => localStorage.setItem('note-template', 'workspace-7-2'));
    await page.click('#notes-stop');
    await until(page, () => window.__fake.calls.some((call) => call.command === 'notes_stop'));
    const [stop] = await callsOf(page, 'notes_stop');
    assert.deepEqual(stop.template, {
      id: 'meeting', name: 'Meeting notes',
      prompt: 'Start with attendees and context, organize the rest by topic as it was discussed, and end with next steps.',
    });
    await page.close();
  });
});

describe('templates', () => {
  it('lists the twelve built-in templates in five groups, then the company\'s and the user\'s own', async () => {
    const own = [{ id: 'custom-1', name: 'Weekly sync', prompt: '## Wins' }, { id: 'custom-2', name: 'Weekly sync', prompt: '## Other' }];
    const page = await openNotes(browser(), { storage: { 'note-templates': JSON.stringify(own), 'note-template': 'custom-2' } });
    const select = () => page.evaluate(() => Array.from(document.querySelectorAll('#note-template optgroup')).map((group) => [
      // Whether the group's templates are kept from the translation (their names are the user's or the company's).
      group.label, Array.from(group.children).every((option) => option.getAttribute('translate') === 'no'),
      Array.from(group.children).map((option) => option.value).join(' ')]));
    assert.deepEqual(await select(), [
      ['General', false, 'meeting think'],
      ['Sales', false, 'meddpicc discovery deal'],
      ['Product', false, 'roadmap prd interview'],
      ['Team', false, 'one-on-one standup retro'],
      ['Recruiting', false, 'scorecard'],
      ['Yours', true, 'custom-1 custom-2'],
    ]);
    assert.equal(await page.evaluate(() => document.getElementById('note-template').value), 'custom-2');
    assert.equal(await page.evaluate(() => document.querySelector('#note-template option').textContent), 'Meeting notes');
    await page.evaluate(() => {
      workspaceTemplates = [{ id: 'workspace-7-2', name: 'Acme QBR', prompt: '## QBR', group: 'Company' }];
      renderNotesView();
    });
    await until(page, () => document.querySelectorAll('#note-template optgroup').length === 7);
    assert.deepEqual((await select()).slice(5).map(([label, mark]) => [label, mark]), [['Company', true], ['Yours', true]]);
    await page.close();
  });

  const saves = [
    ['only a name', 'Weekly sync', '  ', false],
    ['only sections', ' ', '## Wins', false],
    ['a name and sections', ' Weekly sync ', '## Wins\n## Blockers\n', true],
  ];
  for (const [name, title, prompt, saved] of saves) {
    it(`makes an own template from the sheet: ${name}`, async () => {
      const page = await openNotes(browser());
      await page.click('#custom-template');
      await until(page, () => document.getElementById('template-dialog').open);
      await page.fill('#template-name', title);
      await page.fill('#template-prompt', prompt);
      await page.click('#template-dialog button[value="save"]');
      if (!saved) {
        await toastSaid(page);
        assert.equal(await toastShown(page), 'Give it a name and some sections');
        assert.equal(await stored(page, 'note-templates'), null);
      } else {
        await until(page, () => document.getElementById('note-template').value.startsWith('custom-'));
        assert.deepEqual(JSON.parse(await stored(page, 'note-templates')),
          [{ id: `custom-${NOW}`, name: 'Weekly sync', prompt: '## Wins\n## Blockers' }]);
        assert.equal(await stored(page, 'note-template'), `custom-${NOW}`);
      }
      await page.close();
    });
  }

  it('empties the sheet each time and saves nothing on Cancel', async () => {
    const page = await openNotes(browser());
    await page.click('#custom-template');
    await until(page, () => document.getElementById('template-dialog').open);
    await page.fill('#template-name', 'Draft');
    await page.click('#template-dialog button[value=""]');
    await page.click('#custom-template');
    await until(page, () => document.getElementById('template-dialog').open);
    assert.equal(await page.evaluate(() => document.getElementById('template-name').value), '');
    assert.equal(await stored(page, 'note-templates'), null);
    await page.close();
  });
});

describe('importing a recording', () => {
  const UPLOAD = { id: NOW, kind: 'upload', name: 'board.mp3', seconds: 600, done: 0, stopping: false, lines: [] };

  it('reads, transcribes with its progress, stops once, writes and opens the note', async () => {
    const imported = note({ at: NOW, kind: 'upload', title: 'board.mp3' });
    const page = await openNotes(browser(), { notes: [imported], storage: { 'note-template': 'prd' } });
    await hold(page, 'notes_import');
    await page.click('#start-upload');
    await until(page, () => window.__fake.calls.some((call) => call.command === 'notes_import'));
    const [request] = await callsOf(page, 'notes_import');
    assert.equal(request.template.id, 'prd');
    await h.emit(page, 'notes-import-reading');
    assert.equal(await text(page, '#notes-writing'), 'Reading the recording…');
    assert.equal(await shown(page, '#notes-start'), false);

    await h.answer(page, 'notes_status', { value: UPLOAD });
    await release(page, 'notes_import', { value: { id: NOW, name: 'board.mp3', seconds: 600 } });
    await until(page, () => !document.querySelector('#notes-live').hidden);
    const panel = () => page.evaluate(() => ({
      kind: document.getElementById('notes-live-kind').textContent,
      translated: document.getElementById('notes-live-kind').closest('[translate="no"]') === null,
      upload: document.getElementById('notes-live').classList.contains('upload'),
      timer: document.getElementById('notes-timer').textContent,
      notes: document.getElementById('notes-mine-col').checkVisibility(),
      stop: [document.getElementById('notes-stop').textContent, document.getElementById('notes-stop').disabled],
      lines: Array.from(document.querySelectorAll('#notes-lines p')).map((line) => line.textContent),
    }));
    assert.deepEqual(await panel(), {
      kind: 'board.mp3', translated: false, upload: true, timer: '0:00 of 10:00 transcribed', notes: false,
      stop: ['Stop and write notes', false],
      lines: ['Transcribing… sentences appear here as each part of the recording is done.'],
    });
    assert.equal(await shown(page, '#notes-writing'), false);
    await h.emit(page, 'notes-import-progress', { done: 150.5, seconds: 600 });
    await h.emit(page, 'notes-line', { who: 'them', text: 'Welcome.', at: 0 });
    await page.clock.runFor(5000);
    const progressed = await panel();
    assert.equal(progressed.timer, '2:30 of 10:00 transcribed');
    assert.deepEqual(progressed.lines, ['Them Welcome.']);

    await page.click('#notes-stop');
    assert.deepEqual((await panel()).stop, ['Stopping…', true]);
    await page.click('#notes-stop', { force: true });
    await h.settle(page);
    assert.deepEqual((await takeCommands(page)).filter((call) => call.command.startsWith('notes_import')).map((call) => call.command),
      ['notes_import_stop']);
    assert.equal(await callsOf(page, 'notes_stop').then((calls) => calls.length), 0);

    await h.emit(page, 'notes-import-writing');
    assert.equal(await shown(page, '#notes-live'), false);
    assert.equal(await text(page, '#notes-writing'), 'Writing your notes…');
    await h.answer(page, 'notes_status', { value: null });
    await h.emit(page, 'notes-import-done', { id: NOW, problem: null, empty: false });
    await until(page, () => !document.querySelector('#note-view').hidden);
    assert.equal(await shown(page, '#notes-writing'), false);
    assert.equal(await toastShown(page), null);
    await page.close();
  });

  const endings = [
    ['no speech, with the problem', { empty: true, problem: 'The service stopped answering.' }, 'The service stopped answering.', false],
    ['no speech, without a problem', { empty: true, problem: null }, 'No speech was found in that recording.', false],
    ['part of it', { empty: false, problem: 'The connection dropped.' }, 'Only part of the recording was transcribed. The connection dropped.', true],
  ];
  for (const [name, ending, toast, opens] of endings) {
    it(`ends an import with what it found: ${name}`, async () => {
      const page = await openNotes(browser(), { notes: [note({ at: NOW, kind: 'upload' })], answers: { notes_status: { value: UPLOAD } } });
      await h.answer(page, 'notes_status', { value: null });
      await h.emit(page, 'notes-import-done', { id: NOW, ...ending });
      await toastSaid(page);
      assert.equal(await toastShown(page), toast);
      if (opens) await until(page, () => !document.querySelector('#note-view').hidden);
      else {
        await until(page, () => !document.querySelector('#notes-start').hidden);
        assert.deepEqual(await callsOf(page, 'notes_get'), []);
      }
      assert.equal(await shown(page, '#notes-live'), false);
      await page.close();
    });
  }

  const answers = [
    ['a cancelled file dialog starts nothing and says nothing', { value: null }, null],
    ['a refusal is said in the toast', { error: 'Stop taking notes before uploading a recording.' }, 'Stop taking notes before uploading a recording.'],
  ];
  for (const [name, outcome, toast] of answers) {
    it(`answers the upload button: ${name}`, async () => {
      const page = await openNotes(browser(), { answers: { notes_import: outcome } });
      await page.click('#start-upload');
      await until(page, () => window.__fake.calls.some((call) => call.command === 'notes_import'));
      await h.settle(page);
      assert.equal(await toastShown(page), toast);
      assert.equal(await shown(page, '#notes-start'), true);
      assert.equal(await shown(page, '#notes-writing'), false);
      assert.equal(await shown(page, '#notes-live'), false);
      await page.close();
    });
  }
});

describe('a meeting taken on the pill', () => {
  it('opens Notes and starts meeting notes with the event\'s attendees and title', async () => {
    const event = { title: 'Acme renewal', attendees: [{ name: 'Dana Reyes', email: 'dana@acme.test' }, { name: '', email: 'lee@acme.test' }] };
    const page = await openNotes(browser(), { storage: CONSENTED, view: 'home' });
    await h.answer(page, 'meeting_pending', { value: { event } });
    await h.answer(page, 'notes_status', { value: LIVE });
    await h.emit(page, 'meeting-take');
    await until(page, () => !document.querySelector('#notes-live').hidden);
    assert.equal(await shown(page, '#view-notes'), true);
    assert.deepEqual(await callsOf(page, 'notes_start'), [{ kind: 'meeting' }]);
    assert.equal(await page.evaluate(() => document.getElementById('notes-attendees').value), 'Dana Reyes, lee@acme.test');
    await page.click('#notes-stop');
    await until(page, () => window.__fake.calls.some((call) => call.command === 'notes_stop'));
    const [stop] = await callsOf(page, 'notes_stop');
    assert.deepEqual(stop.context, { attendees: 'Dana Reyes, lee@acme.test', typed: '', event: 'Acme renewal' });
    await page.close();
  });

  it('asks for consent first and leaves the pad empty for a meeting found from an application', async () => {
    const page = await openNotes(browser(), { view: 'home' });
    await h.answer(page, 'meeting_pending', { value: { event: null } });
    await h.emit(page, 'meeting-take');
    await until(page, () => document.getElementById('consent-dialog').open);
    await page.click('#consent-ok');
    await page.click('#consent-go');
    await until(page, () => window.__fake.calls.some((call) => call.command === 'notes_start'));
    assert.equal(await stored(page, 'notes-pad'), null);
    await page.close();
  });

  it('does nothing when no meeting is pending', async () => {
    const page = await openNotes(browser(), { view: 'home', answers: { meeting_pending: { error: 'gone' } } });
    await h.emit(page, 'meeting-take');
    await h.settle(page);
    assert.equal(await shown(page, '#view-home'), true);
    assert.deepEqual(await callsOf(page, 'notes_start'), []);
    await page.close();
  });
});
